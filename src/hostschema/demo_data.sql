-- Demo content shared by every demo database (Ostrivel, OstrivelFirm1,
-- OstrivelFirm2): the firm list, users, groups, metals, and the voucher
-- types and print relations of a shop that has not applied excise yet.
-- Each database adds its own Options row (demo_<database>.sql).
--
-- DEMO DATA ONLY. The passwords below are demo passwords, scrambled with
-- the demo key 158 (each stored character code = 158 - clear code):
--   admin    demo123    stored as :91/mlk
--   cashier  Counter#7  stored as [/)0*9,{g

-- Two enabled firms, each with its own database, and one closed firm.
INSERT INTO [dbo].[FirmMaster] ([FirmId], [Name], [ShortName], [DatabaseName], [Enabled]) VALUES
    (1, N'Ostrivel Jewellers - Main Street', N'MAIN', N'OstrivelFirm1', 1),
    (2, N'Ostrivel Jewellers - Harbour Road', N'HARB', N'OstrivelFirm2', 1),
    (3, N'Ostrivel Jewellers - Old Town (closed)', N'OLDT', N'OstrivelFirm3', 0)
GO

INSERT INTO [dbo].[usermaster] ([UserId], [loginName], [Password], [UserName], [Enabled], [LastDateOfAccess]) VALUES
    (1, N'admin', N':91/mlk', N'Demo Administrator', 1, '20241210'),
    (2, N'cashier', N'[/)0*9,{g', N'Demo Cashier', 1, '20241211')
GO

-- Group 1 is the root. Primary groups: GOLD (2), SILVER (3), DIAMOND (4);
-- PLATINUM (5) is disabled; GOLD CHAINS (6) is a sub-group of GOLD.
INSERT INTO [dbo].[Groupmaster] ([GroupID], [Name], [parentGroupID], [Enabled], [GroupLevel]) VALUES
    (1, N'PRIMARY', 0, 1, 0),
    (2, N'GOLD', 1, 1, 1),
    (3, N'SILVER', 1, 1, 1),
    (4, N'DIAMOND', 1, 1, 1),
    (5, N'PLATINUM', 1, 0, 1),
    (6, N'GOLD CHAINS', 2, 1, 2)
GO

INSERT INTO [dbo].[PrimaryGroupOptions] ([PrimaryGroupID], [ExciseTreatment], [StockInWeight]) VALUES
    (2, 0, 1),
    (3, 0, 1),
    (4, 0, 0),
    (5, 0, 1)
GO

INSERT INTO [dbo].[MetalMaster] ([MetalID], [Name], [ExciseEnabled]) VALUES
    (1, N'GOLD', 0),
    (2, N'SILVER', 0),
    (3, N'PLATINUM', 0)
GO

-- Ordinary voucher types: sale 4, sale return 5, sale cancellation 25.
INSERT INTO [dbo].[VoucherTypeMaster] ([VoucherTypeID], [Name], [TransactionID], [ShortName], [PrimaryGroupIDs],
        [Numbering], [Prefix], [Suffix], [Width], [StartingNumber], [ReferenceID], [RefVoucherTypeID], [Enabled],
        [TypeID], [CSTApplicable], [ExciseApplicable], [RegionalName]) VALUES
    (1, N'Gold Sale', 4, N'GS', N'2', N'annual', N'-', N'-', 6, 1, 0, 1, 1, 0, 0, 0, N''),
    (2, N'Diamond Sale', 4, N'DS', N'4', N'annual', N'-', N'-', 6, 1, 0, 2, 1, 0, 0, 0, N''),
    (3, N'Silver Sale', 4, N'SS', N'3', N'annual', N'-', N'-', 6, 1, 0, 3, 1, 0, 0, 0, N''),
    (4, N'Gold Sale Return', 5, N'GSR', N'2', N'annual', N'-', N'-', 6, 1, 0, 4, 1, 0, 0, 0, N''),
    (5, N'Gold Sale Cancel', 25, N'GSC', N'2', N'annual', N'-', N'-', 6, 1, 0, 1, 1, 0, 0, 0, N''),
    (6, N'Diamond Sale Return', 5, N'DSR', N'4', N'annual', N'-', N'-', 6, 1, 0, 6, 1, 0, 0, 0, N'')
GO

-- Print relations as the host ships them. Sale (4) lists: one names a
-- sub-report, one is empty, one is NULL. Sale return (5) and sale
-- cancellation (25) name PaymentDetails.
INSERT INTO [dbo].[VoucherPrintRelation] ([SrNo], [TransactionID], [PrimaryGroupID], [VoucherTypeID], [RefTypeID],
        [Name], [PrintingEnabled], [IsRptPrint], [AllowPrintPreview], [EmailAttach], [PrintCopies], [PassBookPrint],
        [MainRptName], [SubRptNames], [RptVoucherFormula], [RptVoucherTypeFormula],
        [RptCommentString], [RptTitleString], [RptAuthorString], [RptBranchFormula]) VALUES
    (1, 4, 2, 1, 0, N'Gold Sale', 1, 1, 1, 0, 1, 0, N'Sale.rpt', N'PaymentDetails',
        N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N''),
    (2, 4, 4, 2, 0, N'Diamond Sale', 1, 1, 1, 0, 2, 0, N'SaleD.rpt', N'',
        N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N''),
    (3, 4, 3, 3, 0, N'Silver Sale', 1, 1, 0, 0, 1, 0, N'Sale.rpt', NULL,
        N'{SalesMaster.VoucherNo}=', N'{SalesMaster.VoucherTypeID}=', N'', N'', N'', N''),
    (4, 5, 2, 4, 0, N'Gold Sales Return', 1, 1, 1, 0, 1, 0, N'SalesReturn.Rpt', N'PaymentDetails',
        N'{SalesReturnMaster.VoucherNo}=', N'{SalesReturnMaster.VoucherTypeId}=', N'', N'', N'', N''),
    (5, 25, 2, 5, 0, N'Sale Cancellation', 1, 1, 1, 0, 1, 0, N'SaleCancellation.rpt', N'PaymentDetails',
        N'{SalesCancellationMaster.VoucherNo}=', N'{SalesCancellationMaster.VoucherTypeID}=', N'', N'', N'', N'')
GO
