-- Host tables that excise-applicable reads and writes, as the host
-- application names them (letter case included). A real host database has
-- many more tables and columns; these are the ones the program touches,
-- with a few neighbours. Runs as-is on SQL Server (sqlcmd, SSMS) and through
-- the T-SQL bridge on an embedded database. ExciseApplicableTrack is not
-- here: the program creates it itself.

CREATE TABLE [dbo].[FirmMaster](
    [FirmId] [smallint] NOT NULL,
    [Name] [nvarchar](100) NOT NULL,
    [ShortName] [nvarchar](20) NULL,
    [DatabaseName] [nvarchar](128) NULL,
    [Enabled] [bit] NOT NULL DEFAULT (1),
    CONSTRAINT [PK_FirmMaster] PRIMARY KEY ([FirmId])
) ON [PRIMARY]
GO

-- One row. HomeBranchID is int: the program itself narrows it to 16 bits.
CREATE TABLE [dbo].[Options](
    [BillDate] [datetime] NULL,
    [HomeBranchID] [int] NULL,
    [ExeVersion] [int] NULL,
    [Exciseapplicable] [bit] NOT NULL DEFAULT (0),
    [CompanyName] [nvarchar](100) NULL,
    [DecimalPlaces] [tinyint] NOT NULL DEFAULT (3)
) ON [PRIMARY]
GO

-- Password holds the host's scrambled form of the password.
CREATE TABLE [dbo].[usermaster](
    [UserId] [smallint] NOT NULL,
    [loginName] [nvarchar](50) NOT NULL,
    [Password] [nvarchar](50) NULL,
    [UserName] [nvarchar](100) NULL,
    [Enabled] [bit] NOT NULL DEFAULT (1),
    [LastDateOfAccess] [datetime] NULL,
    CONSTRAINT [PK_usermaster] PRIMARY KEY ([UserId])
) ON [PRIMARY]
GO

-- Group 1 is the root; the primary groups sit directly under it.
CREATE TABLE [dbo].[Groupmaster](
    [GroupID] [smallint] NOT NULL,
    [Name] [nvarchar](100) NOT NULL,
    [parentGroupID] [smallint] NULL,
    [Enabled] [bit] NOT NULL DEFAULT (1),
    [GroupLevel] [tinyint] NOT NULL DEFAULT (0),
    CONSTRAINT [PK_Groupmaster] PRIMARY KEY ([GroupID])
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[PrimaryGroupOptions](
    [PrimaryGroupID] [smallint] NOT NULL,
    [ExciseTreatment] [tinyint] NOT NULL DEFAULT (0),
    [StockInWeight] [bit] NOT NULL DEFAULT (1),
    CONSTRAINT [PK_PrimaryGroupOptions] PRIMARY KEY ([PrimaryGroupID])
) ON [PRIMARY]
GO

CREATE TABLE [dbo].[MetalMaster](
    [MetalID] [smallint] NOT NULL,
    [Name] [nvarchar](50) NOT NULL,
    [ExciseEnabled] [bit] NOT NULL DEFAULT (0),
    CONSTRAINT [PK_MetalMaster] PRIMARY KEY ([MetalID])
) ON [PRIMARY]
GO

-- Some inserts leave out TypeID, CSTApplicable and RegionalName: the
-- defaults below fill them.
CREATE TABLE [dbo].[VoucherTypeMaster](
    [VoucherTypeID] [smallint] NOT NULL,
    [Name] [nvarchar](100) NOT NULL,
    [TransactionID] [smallint] NOT NULL,
    [ShortName] [nvarchar](20) NULL,
    [PrimaryGroupIDs] [nvarchar](100) NULL,
    [Numbering] [nvarchar](20) NULL,
    [Prefix] [nvarchar](20) NULL,
    [Suffix] [nvarchar](20) NULL,
    [Width] [smallint] NOT NULL DEFAULT (6),
    [StartingNumber] [int] NOT NULL DEFAULT (1),
    [ReferenceID] [smallint] NOT NULL DEFAULT (0),
    [RefVoucherTypeID] [smallint] NOT NULL DEFAULT (0),
    [Enabled] [bit] NOT NULL DEFAULT (1),
    [TypeID] [smallint] NOT NULL DEFAULT (0),
    [CSTApplicable] [bit] NOT NULL DEFAULT (0),
    [ExciseApplicable] [bit] NOT NULL DEFAULT (0),
    [RegionalName] [nvarchar](100) NULL,
    CONSTRAINT [PK_VoucherTypeMaster] PRIMARY KEY ([VoucherTypeID])
) ON [PRIMARY]
GO

-- SubRptNames: empty, NULL or a comma-separated list of sub-reports. The
-- short insert leaves out EmailAttach, PrintCopies and PassBookPrint.
CREATE TABLE [dbo].[VoucherPrintRelation](
    [SrNo] [smallint] NOT NULL,
    [TransactionID] [smallint] NOT NULL,
    [PrimaryGroupID] [smallint] NOT NULL DEFAULT (0),
    [VoucherTypeID] [smallint] NOT NULL DEFAULT (0),
    [RefTypeID] [smallint] NOT NULL DEFAULT (0),
    [Name] [nvarchar](100) NULL,
    [PrintingEnabled] [bit] NOT NULL DEFAULT (1),
    [IsRptPrint] [bit] NOT NULL DEFAULT (1),
    [AllowPrintPreview] [bit] NOT NULL DEFAULT (1),
    [EmailAttach] [bit] NOT NULL DEFAULT (0),
    [PrintCopies] [smallint] NOT NULL DEFAULT (1),
    [PassBookPrint] [bit] NOT NULL DEFAULT (0),
    [MainRptName] [nvarchar](100) NULL,
    [SubRptNames] [nvarchar](1000) NULL,
    [RptVoucherFormula] [nvarchar](255) NULL,
    [RptVoucherTypeFormula] [nvarchar](255) NULL,
    [RptCommentString] [nvarchar](255) NULL,
    [RptTitleString] [nvarchar](255) NULL,
    [RptAuthorString] [nvarchar](255) NULL,
    [RptBranchFormula] [nvarchar](255) NULL,
    CONSTRAINT [PK_VoucherPrintRelation] PRIMARY KEY ([SrNo])
) ON [PRIMARY]
GO
