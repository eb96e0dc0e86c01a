-- Batches the test server's postmaster parses once at start (tsql-server.sh points the
-- engine's babelfishpg_tds.parser_warm_up_file here; third_party/README.md, patch 0002).
-- Parsing them fills the T-SQL parser's shared caches before any connection's backend is
-- forked, so that a new connection does not spend its first statements filling them again.
-- Only the shapes matter, not the names: statements like those the program and the tests
-- send. Nothing here is run; a batch that does not parse only fills less.
SELECT 1
GO
Select name From sys.tables Order By name
GO
Select * From [Options]
GO
Select count(*) From sys.objects Where name = N'x' And type = 'U'
GO
Select GroupID From Groupmaster Where Name = @P1
GO
Select GroupID, Name From Groupmaster Where parentGroupID = 1 And Enabled = 1 Order By Name
GO
Select a.UserID, a.UserName, b.Pwd From UserMaster a Inner Join FirmMaster b On a.FirmID = b.FirmID Where a.UserName = N'x' And b.Name Like N'%x%'
GO
Select top 1 Name, DatabaseName From FirmMaster Where Enabled <> 0 Order By Name Desc
GO
Select max(VoucherTypeID) + 1 From VoucherTypeMaster
GO
Select count(*) From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'
GO
Select VoucherTypeID From VoucherTypeMaster Where Name = 'Gold Sale-EXCISE'
GO
Update Options set Exciseapplicable=1
GO
Update PrimaryGroupOptions set ExciseTreatment =1 where PrimaryGroupID=2
GO
Update VoucherPrintRelation set SubRptNames = SubRptNames + ',TaxDetail' where PrimaryGroupID = 2 and SubRptNames not like '%TaxDetail%'
GO
Update UserMaster Set LastLogin = '20241217 10:11:12', Flag = NULL Where UserID = 1 And UserName = N'x' And Pwd Is Null
GO
INSERT INTO [dbo].[VoucherTypeMaster] ([VoucherTypeID], [Name], [TransactionID], [Prefix], [NumberingType], [ResetType], [Separator], [Suffix], [Width], [Enabled]) VALUES(1, 'Gold Sale-EXCISE', 4, 'GS-E', '2', 'annual', '-', '-', 6, 1)
GO
INSERT [dbo].[VoucherPrintRelation] ([TransactionID], [PrimaryGroupID], [Name], [SubRptNames]) VALUES (25, 2, N'Sale Excise', N'PaymentDetails')
GO
INSERT INTO Groupmaster (GroupID, Name, parentGroupID, Enabled) VALUES (1, N'Primary', 0, 1)
GO
insert into ExciseApplicableTrack values(2,1,7,'20241217 ',' 19000101 10:11:12 ')
GO
Delete From [Groupmaster]
GO
CREATE TABLE [dbo].[ExciseApplicableTrack]( [PrimaryGroupID] [bigint] NOT NULL, [BranchID] [int] NOT NULL, [UserID] [int] NOT NULL, [Date] [datetime] NOT NULL, [Name] nvarchar(50) NULL, [Amount] decimal(18, 2) NULL, [Rate] float NULL, [Flag] bit NOT NULL DEFAULT 0, [Code] smallint IDENTITY(1,1), PRIMARY KEY ([PrimaryGroupID])) ON [PRIMARY]
GO
SET NOCOUNT ON; DECLARE @resource nvarchar(255), @result int; SET @resource = N'excise-applicable Save in ' + DB_NAME(); EXEC @result = sp_getapplock @Resource = @resource, @LockMode = N'Exclusive', @LockOwner = N'Session', @LockTimeout = 20000; IF @result < 0 BEGIN BEGIN TRY RAISERROR(N'excise-applicable: lock not granted', 16, 1) END TRY BEGIN CATCH END CATCH END; SET NOCOUNT OFF; SELECT @result
GO
SET NOCOUNT ON; DECLARE @resource nvarchar(255); SET @resource = N'excise-applicable Save in ' + DB_NAME(); EXEC sp_releaseapplock @Resource = @resource, @LockOwner = N'Session'; SET NOCOUNT OFF
GO
SET IMPLICIT_TRANSACTIONS ON
GO
IF @@TRANCOUNT > 0 COMMIT TRAN
GO
IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION
GO
BEGIN TRANSACTION; UPDATE t SET a = a + 1 WHERE b = 2; COMMIT TRANSACTION
GO
IF DB_ID(N'x') IS NOT NULL DROP DATABASE [x]
GO
CREATE DATABASE [x]
GO
IF SUSER_ID(N'x') IS NOT NULL DROP LOGIN [x]
GO
CREATE LOGIN [x] WITH PASSWORD = N'y'
GO
CREATE USER [x] FOR LOGIN [x] WITH DEFAULT_SCHEMA = dbo
GO
GRANT SELECT ON FirmMaster TO [x]
GO
Select session_id From sys.dm_exec_sessions Where program_name = N'x' And session_id <> @@SPID
GO
KILL 52
GO
Select @@SPID, @@TRANCOUNT, DB_NAME(), SUSER_NAME(), @@VERSION
GO
Select encrypt_option From sys.dm_exec_connections Where session_id = @@SPID
GO
WAITFOR DELAY '00:00:01'
GO
EXEC sp_executesql N'Select GroupID From Groupmaster Where Name = @P1', N'@P1 nvarchar(4000)', N'Gold'
GO
Select c.name, t.name From sys.columns c Join sys.types t On c.user_type_id = t.user_type_id Where c.object_id = OBJECT_ID(N'dbo.x') Order By c.column_id
GO
