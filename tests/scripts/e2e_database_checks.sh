# The database checks of the end-to-end runs (sourced, not run): after one
# session on fresh demo databases, in which the user logged in to the second
# firm as the demo user and applied the excise of one group, the databases
# must hold exactly what that Save writes. Shared by the Linux run
# (test_end_to_end.sh) and the Windows ones (test_windows_end_to_end.sh), on
# the embedded databases and on the T-SQL test server.
#
# The caller defines case_name (named in each mismatch) and failures (the
# count of mismatches, which the checks raise). The checks read the
# databases through three functions, which a caller may define anew after
# sourcing this file (the server's run does):
#   q DB SQL          the rows of a query, values joined by '|', NULL as NULL
#   dt EXPR           the SQL of a date-time as 'yyyy-mm-dd hh:mm:ss'
#   table_names DB    the names of the database's tables, one a line
# Here they read an embedded database file with the sqlite3 shell.
#
# The text columns of the embedded databases carry the program's own
# collation, which the sqlite3 shell does not know: the checks never compare
# or sort text columns in SQL, they print them and compare the printout.

q() {
    timeout 30 sqlite3 -batch -readonly -noheader -nullvalue NULL "$1" "$2" 2>&1
}

# expect WHAT ACTUAL EXPECTED
expect() {
    if [ "$2" != "$3" ]; then
        echo "MISMATCH ($case_name): $1 (- expected, + found)" >&2
        diff -u <(printf '%s\n' "$3") <(printf '%s\n' "$2") | sed -e 's/^/  /' -e '1,2d' >&2
        failures=$((failures + 1))
    fi
}

# A datetime column as 'yyyy-mm-dd hh:mm:ss', whichever form the embedded
# database stored it in (yyyyMMdd with or without a time, or ISO text).
D8="[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]"
dt() {
    local t="trim($1)"
    local iso="substr($t,1,4)||'-'||substr($t,5,2)||'-'||substr($t,7,2)"
    echo "CASE WHEN $t GLOB '$D8' THEN strftime('%Y-%m-%d %H:%M:%S', $iso)" \
         "WHEN $t GLOB '$D8 *' THEN strftime('%Y-%m-%d %H:%M:%S', $iso||' '||trim(substr($t,10)))" \
         "ELSE strftime('%Y-%m-%d %H:%M:%S', $t) END"
}

table_names() { q "$1" "select name from sqlite_master where type = 'table'"; }

VT_COLUMNS="VoucherTypeID, Name, TransactionID, ShortName, PrimaryGroupIDs, Numbering, Prefix, Suffix, Width,
    StartingNumber, ReferenceID, RefVoucherTypeID, Enabled, TypeID, CSTApplicable, ExciseApplicable, RegionalName"

# check_databases GROUP_ID BEFORE AFTER SERVER PRISTINE: the embedded
# databases. BEFORE and AFTER are the times of day (hh:mm:ss) just before
# Save and just after the second confirmation; SERVER is the server folder,
# PRISTINE a copy of it as built.
check_databases() {
    local group=$1 before=$2 after=$3 server=$4 pristine=$5

    # The default database (read at start-up) and the first firm's: byte for
    # byte as built.
    local other
    for other in Ostrivel OstrivelFirm1; do
        cmp -s "$pristine/$other.sqlite" "$server/$other.sqlite" ||
            { echo "MISMATCH ($case_name): $other.sqlite changed" >&2; failures=$((failures + 1)); }
    done
    expect "files of the server folder (no journal left behind)" "$(cd "$server" && ls -A)" \
"Ostrivel.sqlite
OstrivelFirm1.sqlite
OstrivelFirm2.sqlite"
    check_saved_rows "$group" "$before" "$after" "$server/OstrivelFirm2.sqlite" "$pristine/OstrivelFirm2.sqlite"
}

# check_saved_rows GROUP_ID BEFORE AFTER DB PRISTINE_DB: the second firm's
# database DB after the Save, against PRISTINE_DB, the same as built.
check_saved_rows() {
    local group=$1 before=$2 after=$3 db=$4 pristine=$5

    # Letter case aside: the T-SQL engine gives its catalogue's names in
    # lower case.
    expect "tables" "$(table_names "$db" | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort)" \
"exciseapplicabletrack
firmmaster
groupmaster
metalmaster
options
primarygroupoptions
usermaster
voucherprintrelation
vouchertypemaster"

    local table
    for table in "FirmMaster order by FirmId" "Groupmaster order by GroupID" \
        "VoucherTypeMaster where VoucherTypeID <= 6 order by VoucherTypeID"; do
        expect "$table as built" "$(q "$db" "select * from $table")" "$(q "$pristine" "select * from $table")"
    done

    # The three flags; the bill date and the rest of the options as built.
    expect "Options" "$(q "$db" "select $(dt BillDate), HomeBranchID, ExeVersion, Exciseapplicable, CompanyName,
        DecimalPlaces from Options")" \
"2025-01-10 00:00:00|2|1541|1|Ostrivel Jewellers - Harbour Road|3"
    expect "MetalMaster" "$(q "$db" "select * from MetalMaster order by MetalID")" \
"1|GOLD|1
2|SILVER|1
3|PLATINUM|1"

    # The login stamped the admin's row with the firm's bill date.
    expect "usermaster" "$(q "$db" "select UserId, loginName, UserName, Enabled, $(dt LastDateOfAccess)
        from usermaster order by UserId")" \
"1|admin|Demo Administrator|1|2025-01-10 00:00:00
2|cashier|Demo Cashier|1|2024-12-11 00:00:00"
    expect "admin's LastDateOfAccess equals Options.BillDate" \
        "$(q "$db" "select case when (select $(dt LastDateOfAccess) from usermaster where UserId = 1)
                                   = (select $(dt BillDate) from Options) then 1 else 0 end")" "1"

    # The track row: group, the firm's branch 2, user 1, the bill date, and
    # the time of day of the Save on 1 January 1900.
    local track
    track=$(q "$db" "select PrimaryGroupID, BranchID, UserID, $(dt '[Date]'), $(dt '[Time]') from ExciseApplicableTrack")
    expect "ExciseApplicableTrack (time of day left out)" "${track% *}" \
        "$group|2|1|2025-01-10 00:00:00|1900-01-01"
    local time_of_day=${track##* }
    if [[ ! $time_of_day =~ ^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$ ]]; then
        expect "time of day of the track row" "$time_of_day" "hh:mm:ss"
    elif [[ ! $before > $after ]] && { [[ $time_of_day < $before ]] || [[ $time_of_day > $after ]]; }; then
        expect "time of day of the track row, between $before and $after" "$time_of_day" "$before .. $after"
    fi

    if [ "$group" = 2 ]; then
        expect "PrimaryGroupOptions" "$(q "$db" "select * from PrimaryGroupOptions order by PrimaryGroupID")" \
"2|1|1
3|0|1
4|0|0
5|0|1"
        expect "excise voucher types" "$(q "$db" "select $VT_COLUMNS from VoucherTypeMaster where VoucherTypeID > 6
            order by VoucherTypeID")" \
"7|Gold Sale-EXCISE|4|GS-E|2|annual|-|-|6|1|0|7|1|0|0|1|NULL
8|Gold Sale-EXCISE Cancel|25|GSEC|2|annual|-|-|6|1|0|7|1|0|0|1|NULL
9|Gold SaleReturn-EXCISE|5|GSEXC|2|annual|-|-|6|1|0|9|1|0|0|1|
10|Gold SaleReturn-EXCISE Cancel|38|GSREXCCAN|2|annual|-|-|6|1|0|9|1|0|0|1|
11|SRReallocationGold-EXCISE|40|SRRGEX|2|annual|-|-|6|1|0|11|1|0|0|1|NULL"
        expect "print relations and their sub-report lists" "$(q "$db" "select * from VoucherPrintRelation
            order by SrNo")" \
"1|4|2|1|0|Gold Sale|1|1|1|0|1|0|Sale.rpt|PaymentDetails,TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
2|4|4|2|0|Diamond Sale|1|1|1|0|2|0|SaleD.rpt|TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
3|4|3|3|0|Silver Sale|1|1|0|0|1|0|Sale.rpt|NULL|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
4|5|2|4|0|Gold Sales Return|1|1|1|0|1|0|SalesReturn.Rpt|TaxDetail|{SalesReturnMaster.VoucherNo}=|{SalesReturnMaster.VoucherTypeId}=||||
5|25|2|5|0|Sale Cancellation|1|1|1|0|1|0|SaleCancellation.rpt|PaymentDetails|{SalesCancellationMaster.VoucherNo}=|{SalesCancellationMaster.VoucherTypeID}=||||
6|4|2|7|0|Gold Sale Excise|1|1|1|0|1|0|Sale.rpt|PaymentDetails,TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
7|25|2|7|0|SaleCancellation Excise|1|1|1|0|1|0|SaleCancellation.rpt|PaymentDetails|{SalesCancellationMaster.VoucherNo}=|{SalesCancellationMaster.VoucherTypeID}=||||
8|5|2|9|0|Gold Sales Return Excise|1|1|1|0|1|0|SalesReturn.Rpt|TaxDetail|{SalesReturnMaster.VoucherNo}=|{SalesReturnMaster.VoucherTypeId}=||||"
    else
        expect "PrimaryGroupOptions" "$(q "$db" "select * from PrimaryGroupOptions order by PrimaryGroupID")" \
"2|0|1
3|0|1
4|1|0
5|0|1"
        expect "excise voucher types" "$(q "$db" "select $VT_COLUMNS from VoucherTypeMaster where VoucherTypeID > 6
            order by VoucherTypeID")" \
"7|Diamond Sale-EXCISE|4|DS-E|4|annual|-|-|6|1|0|7|1|0|0|1|NULL
8|Diamond Sale-EXCISE Cancel|25|DSEC|4|annual|-|-|6|1|0|7|1|0|0|1|NULL
9|Diamond SaleReturn-EXCISE|5|DSREXC|4|annual|-|-|6|1|0|9|1|0|0|1|
10|Diamond SaleReturn-EXCISE Cancel|38|DSREXCCAN|4|annual|-|-|6|1|0|9|1|0|0|1|
11|SRReallocationDIAMOND-EXCISE|40|SRRDEX|4|annual|-|-|6|1|0|11|1|0|0|1|NULL"
        expect "print relations and their sub-report lists" "$(q "$db" "select * from VoucherPrintRelation
            order by SrNo")" \
"1|4|2|1|0|Gold Sale|1|1|1|0|1|0|Sale.rpt|PaymentDetails,TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
2|4|4|2|0|Diamond Sale|1|1|1|0|2|0|SaleD.rpt|TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
3|4|3|3|0|Silver Sale|1|1|0|0|1|0|Sale.rpt|NULL|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
4|5|2|4|0|Gold Sales Return|1|1|1|0|1|0|SalesReturn.Rpt|TaxDetail|{SalesReturnMaster.VoucherNo}=|{SalesReturnMaster.VoucherTypeId}=||||
5|25|2|5|0|Sale Cancellation|1|1|1|0|1|0|SaleCancellation.rpt|PaymentDetails|{SalesCancellationMaster.VoucherNo}=|{SalesCancellationMaster.VoucherTypeID}=||||
6|4|4|7|0|Diamond Sale Excise|1|1|1|0|2|0|SaleD.rpt|Report4,TaxDetail|{SalesMaster.VoucherNo}=|{SalesMaster.VoucherTypeID}=||||
7|5|4|9|0|Diamond Sales Return Excise|1|1|1|0|1|0|SalesReturn.Rpt|TaxDetail|{SalesReturnMaster.VoucherNo}=|{SalesReturnMaster.VoucherTypeId}=||||"
    fi
}
