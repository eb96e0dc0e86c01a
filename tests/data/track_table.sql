CREATE TABLE [dbo].[ExciseApplicableTrack]( [PrimaryGroupID] [bigint] NOT NULL, [BranchID] [int] NOT NULL,  [UserID] [int] NOT NULL,[Date] [datetime] NOT NULL,[Time] [datetime] NOT NULL) ON [PRIMARY]
