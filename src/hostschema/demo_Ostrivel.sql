-- Demo options of the database Ostrivel (demo data only).
INSERT INTO [dbo].[Options] ([BillDate], [HomeBranchID], [ExeVersion], [Exciseapplicable], [CompanyName]) VALUES
    ('20241201', 1, 1534, 0, N'Ostrivel Jewellers (head office)')
GO
