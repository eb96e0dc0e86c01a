-- Demo options of the database OstrivelFirm1 (demo data only).
INSERT INTO [dbo].[Options] ([BillDate], [HomeBranchID], [ExeVersion], [Exciseapplicable], [CompanyName]) VALUES
    ('20241217', 1, 1534, 0, N'Ostrivel Jewellers - Main Street')
GO
