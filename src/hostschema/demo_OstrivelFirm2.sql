-- Demo options of the database OstrivelFirm2 (demo data only).
INSERT INTO [dbo].[Options] ([BillDate], [HomeBranchID], [ExeVersion], [Exciseapplicable], [CompanyName]) VALUES
    ('20250110', 2, 1541, 0, N'Ostrivel Jewellers - Harbour Road')
GO
