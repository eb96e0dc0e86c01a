# shellcheck shell=bash
# The script that sources this one sets case_name:
# shellcheck disable=SC2154
#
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

# The rows a demo Save leaves, which the C++ tests compare too: sections
# "[name]", the query on the next line, then its rows.
demo_save="$(cd "$(dirname "${BASH_SOURCE[0]}")/../data" && pwd)/demo_save.txt"

# demo_save_section NAME: the query and the rows of the section NAME.
demo_save_section() {
    awk -v want="[$1]" '/^\[.*\]$/ { inside = ($0 == want); next } inside' "$demo_save"
}

# expect_demo_save GROUP DB: every section of demo_save.txt that holds for
# GROUP (gold or diamond: "GROUP: ..." and those without a group), its query
# run on DB.
expect_demo_save() {
    local group=$1 db=$2 name query
    while IFS= read -r name; do
        [[ $name == *": "* && $name != "$group: "* ]] && continue
        query=$(demo_save_section "$name" | head -n 1)
        expect "$name" "$(q "$db" "$query")" "$(demo_save_section "$name" | tail -n +2)"
    done < <(sed -n 's/^\[\(.*\)\]$/\1/p' "$demo_save")
}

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

    # What the Save wrote, as tests/data/demo_save.txt has it.
    if [ "$group" = 2 ]; then
        expect_demo_save gold "$db"
    else
        expect_demo_save diamond "$db"
    fi
}
