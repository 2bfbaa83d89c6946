// The tag data bank, the handling of control tags and the reading of field values.
#include <QDateTime>

#include "common/DateUtil.h"
#include "saver/runtime/FieldValues.h"
#include "saver/runtime/TagChangeUtil.h"
#include "tests/saver/runtime/RuntimeFixture.h"

// Each test uses the fixture's recorded message boxes, log lines and window calls (boxes, log,
// window) together with the static FakeTags library, whose tags are defined and changed directly.
class TagRolesTest : public RuntimeFixture {};

// The three defined tag names (SHARED, PURGE, FAR) make three bank entries. SHARED gathers the
// alive role and both groups' trigger roles into one action list, one line per owner index, with 0
// for the program-wide tag. GHOST has ID -1, so it gets no entry but is reported later.
TEST_F(TagRolesTest, BankMergesRolesPerTagAndSkipsUndefinedOrUnadvisableTags) {
    ProgramState& st = State();
    DefineTag(st.AliveTag, QStringLiteral("SHARED"));
    SaveGroupRecord& g1 = AddGroup(QStringLiteral("G1"));
    SaveGroupRecord& g2 = AddGroup(QStringLiteral("G2"));
    DefineTag(g1.S().dbSTriggerTag, QStringLiteral("SHARED"));
    DefineTag(g2.S().dbSTriggerTag, QStringLiteral("SHARED"));
    DefineTag(g1.S().dbSPurgeTag, QStringLiteral("PURGE"));
    // A Message data type makes the role line read MSG= instead of VALUE=.
    g1.S().dbSPurgeTag.DataType = QStringLiteral("Message");
    g2.S().dbSEnableTag.Name = QStringLiteral("GHOST");  // the HMI system does not define it
    g2.S().dbSEnableTag.ID = -1;
    g2.S().dbSNumRecordsSavedTag.Name = QStringLiteral("FAR");
    // The handle 40000 lies above the int16_t range, so the stored ID is whatever the narrowing
    // cast gives. The bank still counts FAR as its third entry, but RegisterXTag does not advise
    // it.
    g2.S().dbSNumRecordsSavedTag.ID = static_cast<int16_t>(FakeTags::Add(QStringLiteral("FAR"), 0, 40000));

    PrepareTagDataBank();
    ASSERT_EQ(Saver().TagDataBankCount, 3);
    EXPECT_EQ(TagBankEntry(1)->ActionLists,
              QStringLiteral("0,VALUE=dbSAliveTag\r\n1,VALUE=dbSTriggerTag\r\n2,VALUE=dbSTriggerTag"));
    EXPECT_EQ(TagBankEntry(2)->ActionLists, QStringLiteral("1,MSG=dbSPurgeTag"));
    // UserParm holds the bank entry a role tag landed in. g2's trigger shares entry 1, while the
    // undefined enable tag stays at 0.
    EXPECT_EQ(g2.S().dbSTriggerTag.UserParm, 1);
    EXPECT_EQ(g2.S().dbSEnableTag.UserParm, 0);

    // CheckTagValue raises one box that lists only the role tags whose ID is -1, here GHOST alone,
    // with its group and role.
    CheckTagValue();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("Please define the tags.\r\nTags: GHOST (save group [G2], dbSEnableTag)"));

    // RegisterXTag installs the change callback and advises the usable entries. The callback index
    // of the second advise is the bank position 2, and the ID the fake returned is kept in
    // xUnadviseTagID.
    RegisterXTag();
    EXPECT_NE(FakeTags::callback, nullptr);
    ASSERT_EQ(FakeTags::advised.size(), 2u);  // the entry with handle 40000 is not advised
    EXPECT_EQ(FakeTags::advised[1].index, 2);
    EXPECT_EQ(TagBankEntry(2)->xUnadviseTagID, 102);
    // UnadviseAllTags walks all three entries, including FAR, which was never advised.
    UnadviseAllTags();
    EXPECT_EQ(FakeTags::unadvised.size(), 3u);

    // A status write finds a handle that was missing.
    TagBankEntry(2)->xTagID = 65535;
    // Because xTagID was set to 65535, the write has to find PURGE's handle before it can write 7.
    // Index 99 lies past TagDataBankCount and must be ignored.
    WriteStatusTag(2, 7);
    EXPECT_EQ(FakeTags::Get(QStringLiteral("PURGE")).value, 7);
    WriteStatusTag(99, 1);  // outside the bank: nothing
}

// All eleven role tags are undefined here. The warning lists group roles first, each with its
// group, then the three program-wide tags without one, joined by commas with no space.
TEST_F(TagRolesTest, TheStartUpWarningNamesEveryUndefinedRoleTagWithItsGroup) {
    ProgramState& st = State();
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    xSvcSettings& s = g.S();
    // The stop, alive and during-saving roles live in ProgramState; the other roles live in the
    // group's settings.
    const std::pair<xTag*, const char*> roles[] = {
        {&s.dbSEnableTag, "EN"},   {&s.dbSTriggerTag, "TR"},      {&s.dbSNumRecordsSavedTag, "NR"},
        {&s.dbSPurgeTag, "PG"},    {&s.dbSDirTag, "DIR"},         {&s.dbSFileNameTag, "FN"},
        {&s.dbSCSVDirTag, "CDIR"}, {&s.dbSCSVFileNameTag, "CFN"}, {&st.StopTag, "STOP"},
        {&st.AliveTag, "ALIVE"},   {&st.DuringSavingTag, "DS"}};
    for (const auto& [tag, name] : roles) {
        tag->Name = QLatin1String(name);
        // ID -1 is what CheckTagValue treats as undefined.
        tag->ID = -1;
    }
    CheckTagValue();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(
        boxes.boxes[0].text,
        QStringLiteral("Please define the tags.\r\nTags: EN (save group [G1], dbSEnableTag),"
                       "TR (save group [G1], dbSTriggerTag),NR (save group [G1], dbSNumRecordsSavedTag),"
                       "PG (save group [G1], dbSPurgeTag),DIR (save group [G1], dbSDirTag),"
                       "FN (save group [G1], dbSFileNameTag),CDIR (save group [G1], dbSCSVDirTag),"
                       "CFN (save group [G1], dbSCSVFileNameTag),STOP (dbSStopTag),ALIVE (dbSAliveTag),"
                       "DS (dbSDuringSavingTag)"));
    // The log copy of the warning puts a space where the box has CR LF, and it is written as a
    // Warning from the System source.
    EXPECT_TRUE(log.last().contains(
        QStringLiteral(" | Warning | Ledgrix.System | Please define the tags. Tags: EN ")));
}

TEST_F(TagRolesTest, EveryRoleLineIsHandledAndPurgeRunsOnlyOnARisingOne) {
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    DefineTag(g.S().dbSEnableTag, QStringLiteral("EN"), 1);
    int32_t en = 0;
    // The same tag gets 120 role lines on one bank entry. A single change must handle every one of
    // them, not only the first, which gives 120 log lines.
    for (int k = 0; k < 120; ++k) en = AddTagRole(g.S().dbSEnableTag, 1, QStringLiteral("dbSEnableTag"));
    ProcessTagChange(en);
    EXPECT_EQ(log.filter(QStringLiteral("| Message | Ledgrix.G1 | EN=1")).size(), 120);

    DefineTag(g.S().dbSPurgeTag, QStringLiteral("PG"), 1);
    int32_t pg = AddTagRole(g.S().dbSPurgeTag, 1, QStringLiteral("dbSPurgeTag"));
    // With -1 keep days any purge request is refused with an error, so the log shows whether a
    // purge was attempted.
    g.S().dbSPurgeKeepDays = -1;
    // The first change only records the value. The changes 1→0, 0→2 and 2→1 request nothing; only
    // a change from 0 to 1 does.
    ProcessTagChange(pg);  // first value seen: only noted
    EXPECT_EQ(g.R().LastdbSPurgeTagValue, 1);
    FakeTags::Get(QStringLiteral("PG")).value = 0;
    ProcessTagChange(pg);
    FakeTags::Get(QStringLiteral("PG")).value = 2;
    ProcessTagChange(pg);
    FakeTags::Get(QStringLiteral("PG")).value = 1;
    ProcessTagChange(pg);  // 2 -> 1: no purge
    EXPECT_FALSE(LogHas(QStringLiteral("PurgeKeepDays")));
    FakeTags::Get(QStringLiteral("PG")).value = 0;
    ProcessTagChange(pg);
    FakeTags::Get(QStringLiteral("PG")).value = 1;
    // After the refused purge the tag is written back to 0, and LastdbSPurgeTagValue follows it.
    ProcessTagChange(pg);  // 0 -> 1: a purge request, refused for -1 days, tag reset
    EXPECT_TRUE(LogHas(QStringLiteral("[PG=1, PurgeKeepDays=-1] Is Error!")));
    EXPECT_EQ(FakeTags::Get(QStringLiteral("PG")).value, 0);
    EXPECT_EQ(g.R().LastdbSPurgeTagValue, 0);
}

TEST_F(TagRolesTest, DisablingReportsLostSlotsAndStopEndsTheSaver) {
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    DefineTag(g.S().dbSEnableTag, QStringLiteral("EN"), 0);
    int32_t en = AddTagRole(g.S().dbSEnableTag, 1, QStringLiteral("dbSEnableTag"));
    g.R().SaveTimeInterval = 10;
    // Three lost records plus a first overrun time must be reported in one warning when EN turns
    // 0, with the time in the AM/PM format.
    g.R().CountinuousOverrunCount = 3;
    g.R().FirstOverrunTime = *DateUtil::Parse(QStringLiteral("2024/03/05 12:00:10"));
    ProcessTagChange(en);
    EXPECT_TRUE(g.R().IsDisableDBAppend);
    EXPECT_TRUE(LogHas(QStringLiteral(
        "| Warning | Ledgrix.G1 | [Overrun 2024/03/05 12:00:10 PM] Loss 3 times records. (DisableLedgrix)")));
    // Disabling shows "(None)" as the next save time of the group on screen.
    EXPECT_EQ(window.Last(QStringLiteral("NextSaveTime")), QStringLiteral("(None)"));  // the shown group
    FakeTags::Get(QStringLiteral("EN")).value = 1;
    // Re-enabling clears the overrun count and sets a target save time no earlier than the moment
    // of enabling, less a small tolerance. The window shows that time in the same format.
    const double enabled = DateUtil::Now();
    ProcessTagChange(en);
    EXPECT_FALSE(g.R().IsDisableDBAppend);
    EXPECT_EQ(g.R().CountinuousOverrunCount, 0);
    EXPECT_GT(g.R().TargetSaveTime, enabled - 1.0 / 86400);
    EXPECT_EQ(window.Last(QStringLiteral("NextSaveTime")),
              DateUtil::Format(g.R().TargetSaveTime, QStringLiteral("yyyy/MM/dd HH:mm:ss AMPM")));

    // A stop value of 0 does nothing. A nonzero value logs the set and throws ProgramExit, and the
    // tag is already back at 0 when the exception arrives.
    DefineTag(State().StopTag, QStringLiteral("STOP"), 0);
    int32_t stop = AddTagRole(State().StopTag, 0, QStringLiteral("dbSStopTag"));
    ProcessTagChange(stop);  // 0: nothing
    FakeTags::Get(QStringLiteral("STOP")).value = 2;
    EXPECT_THROW(ProcessTagChange(stop), ProgramExit);
    EXPECT_EQ(FakeTags::Get(QStringLiteral("STOP")).value, 0);
    EXPECT_TRUE(LogHas(QStringLiteral("| Message | Ledgrix.System | Set STOP=2")));
}

// A value that cannot be read while the link is up is that tag's fault: named once an episode
// with what the library tells of it (the text the runtime sent, why it does not take the tag, or
// nothing), the field gets the failed-read value, and neither the lost link nor the question
// comes. A message that reads does not end a value's episode. Only with the link lost does a
// failed read take it offline and ask.
TEST_F(TagRolesTest, AFailedReadIsTheTagsFaultWhileTheLinkIsUpAndAsksOnlyWhenItIsLost) {
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    DefineTag(g.S().dbSTriggerTag, QStringLiteral("TR"), 1);
    int32_t tr = AddTagRole(g.S().dbSTriggerTag, 1, QStringLiteral("dbSTriggerTag"));
    DefineTag(g.S().dbSPurgeTag, QStringLiteral("AMB"));
    AddTagRole(g.S().dbSPurgeTag, 1, QStringLiteral("dbSPurgeTag"));
    // FLOW is not a role tag but the tag of two fields, one read as VALUE and one as MSG, so both
    // read kinds hit the same failing tag.
    const uint16_t flowHandle = FakeTags::Add(QStringLiteral("FLOW"), 5);
    for (const char* type : {"VALUE", "MSG"}) {
        xField& f = g.F(++g.FieldCount);
        f.TagName = QStringLiteral("FLOW");
        f.TagType = QLatin1String(type);
        f.TagID = static_cast<int16_t>(flowHandle);
    }
    // The link starts online, so failed reads count as the tags' own faults.
    LinkView::Online();
    for (const char* name : {"TR", "FLOW", "AMB"}) FakeTags::Get(QLatin1String(name)).failReads = true;
    // FLOW's fault text is shown in brackets as what the runtime sent. AMB carries a fault kind
    // and a reason, so its line gives the reason after a colon.
    FakeTags::Get(QStringLiteral("FLOW")).faultText = QStringLiteral("1e400");
    FakeTags::Tag& amb = FakeTags::Get(QStringLiteral("AMB"));
    amb.faultText = QStringLiteral("the runtime lists its name twice");
    amb.faultKind = 2;
    // Listing FLOW in the tag view makes RefreshTagView read it too, a third path to the same
    // failing tag.
    window.tagViewTags = {QStringLiteral("FLOW")};
    // A new connection names the tag whose state the library does not take, though it is never read.
    LinkView::CheckTagsPresent();
    // Two rounds of every read path must still name each tag only once, because the episode goes
    // on.
    int16_t gi = 1;
    for (int k = 0; k < 2; ++k) {
        ProcessTagChange(tr);
        GetFieldValues(gi);
        RefreshTagView();
        LinkView::CheckTagsPresent();
    }
    // The failed reads leave the field at 0, and the trigger's last value unchanged.
    EXPECT_EQ(g.F(1).TagValue.toInt(), 0);
    EXPECT_EQ(g.R().LastdbSTriggerTagValue, -9999.99);  // no role handled
    EXPECT_TRUE(Saver().Link.IsOnline());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(LogHas(QStringLiteral("can not connect")));
    const auto named = [this](const QString& name) {
        return log.filter(QStringLiteral("The tag %1 can not be read").arg(name));
    };
    ASSERT_EQ(named(QStringLiteral("TR")).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(named(QStringLiteral("TR"))[0].endsWith(
        QStringLiteral(" | Warning | Ledgrix.System | The tag TR can not be read.")));
    ASSERT_EQ(named(QStringLiteral("FLOW")).size(), 1);
    EXPECT_TRUE(named(QStringLiteral("FLOW"))[0].endsWith(
        QStringLiteral("FLOW can not be read; Hexvane sent [1e400].")));
    ASSERT_EQ(named(QStringLiteral("AMB")).size(), 1);
    EXPECT_TRUE(named(QStringLiteral("AMB"))[0].endsWith(
        QStringLiteral("AMB can not be read: the runtime lists its name twice.")));
    // A value read that succeeds ends the episode.
    FakeTags::Get(QStringLiteral("FLOW")).failReads = false;
    // One good value read ends FLOW's episode, so the next failure names it a second time.
    GetFieldValues(gi);
    FakeTags::Get(QStringLiteral("FLOW")).failReads = true;
    GetFieldValues(gi);
    EXPECT_EQ(named(QStringLiteral("FLOW")).size(), 2);

    // Reads of a record that fail for the lost link: the link is named lost before the record.
    FakeTags::linkLost = true;
    GetFieldValues(gi);
    EXPECT_FALSE(Saver().Link.IsOnline());
    EXPECT_EQ(log.filter(QStringLiteral("Ledgrix can not connect with Hexvane!")).size(), 1);

    // The queued Cancel answers the reconnect question that the next role change asks. The window
    // then shows the offline picture and status.
    boxes.answers = {MsgAnswer::Cancel};
    ProcessTagChange(tr);
    EXPECT_FALSE(Saver().Link.IsOnline());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Connect to Hexvane is failure"));
    EXPECT_EQ(window.Last(QStringLiteral("LinkPicture")), QStringLiteral("offline"));
    EXPECT_EQ(window.Last(QStringLiteral("LinkStatus")), QStringLiteral("（Offline）"));
}

// A failed read is the tag's own fault only while the library tells that its link is whole; with
// the link lost, or from a library that does not tell, it is the link's.
TEST_F(TagRolesTest, AFailedReadIsTheTagsOnlyWhileTheLibraryTellsTheLinkIsWhole) {
    // One run uses a library that reports its link state and one uses a library that does not.
    // Only the reporting one, with the link whole, makes a failed read the tag's fault.
    for (const bool tells : {true, false}) {
        FakeTags::Install(true, tells);
        const uint16_t h = FakeTags::Add(QStringLiteral("FLOW"));
        EXPECT_EQ(NoteTagRead(false, h, QStringLiteral("FLOW")), tells ? ReadFault::Tag : ReadFault::Link);
        // Once the link is lost the result is Link in both runs.
        FakeTags::linkLost = true;
        EXPECT_EQ(NoteTagRead(false, h, QStringLiteral("FLOW")), ReadFault::Link);
    }
}

TEST_F(TagRolesTest, FieldValuesReadEveryPartAndNeverKeepAStaleTime) {
    SaveGroupRecord& g = AddGroup(QStringLiteral("G1"));
    FakeTags::Add(QStringLiteral("A"), 1.5);
    FakeTags::Add(QStringLiteral("M"));
    FakeTags::Get(QStringLiteral("M")).message = QStringLiteral("hello");
    auto field = [&g](int slot, const QString& name, const QString& type) -> xField& {
        xField& f = g.F(slot);
        f.TagName = name;
        f.TagType = type;
        // TagID -1 makes GetFieldValues look the handle up by name.
        f.TagID = -1;
        g.FieldCount = static_cast<int16_t>(slot);
        return f;
    };
    field(1, QStringLiteral("A"), QStringLiteral("VALUE"));
    // Type names match loosely: "VAL" reads the value and lowercase "msg" the message. The unknown
    // "XYZ" gets NotDefinedTagTime.
    xField& val = field(2, QStringLiteral("A"), QStringLiteral("VAL"));
    xField& msg = field(3, QStringLiteral("M"), QStringLiteral("msg"));
    xField& odd = field(4, QStringLiteral("A"), QStringLiteral("XYZ"));
    // A name the library does not know gives the value -1 and the fixed time checked below.
    xField& ghost = field(5, QStringLiteral("流量"), QStringLiteral("VALUE"));
    // A ^datetime field takes Saver().ReferenceDateTime as its value, keeping the text exactly as
    // set.
    xField& when = field(6, QStringLiteral("^datetime"), QStringLiteral("DATETIME"));
    Saver().ReferenceDateTime = QStringLiteral("2024/1/5 08:00:00");

    int16_t gi = 1;
    GetFieldValues(gi);
    EXPECT_EQ(val.TagValue.toDouble(), 1.5);
    EXPECT_EQ(msg.TagMessage, QStringLiteral("hello"));
    EXPECT_EQ(odd.TagTime.toString(), NotDefinedTagTime());
    EXPECT_EQ(ghost.TagValue.toInt(), -1);
    EXPECT_EQ(ghost.TagTime.toString(), QStringLiteral("1995/01/01 00:00:01"));
    EXPECT_EQ(when.TagValue.toString(), QStringLiteral("2024/1/5 08:00:00"));

    // A known handle is not looked up again; an undefined one is in the records of the first
    // seconds of a connection, and then not before the next connection.
    static qint64 clockMs = QDateTime::currentMSecsSinceEpoch();
    DateUtil::SetClock([] { return clockMs; });
    const int finds = FakeTags::findCalls;
    GetFieldValues(gi);
    // Known handles were stored on the first pass, so only the unknown name is looked up again
    // within the first seconds.
    EXPECT_EQ(FakeTags::findCalls - finds, 1);
    // Six seconds later the undefined name is no longer looked up. Raising generation stands for a
    // new connection and brings one more look-up.
    clockMs += 6000;
    GetFieldValues(gi);
    GetFieldValues(gi);
    EXPECT_EQ(FakeTags::findCalls - finds, 1);
    FakeTags::generation = 1;
    GetFieldValues(gi);
    EXPECT_EQ(FakeTags::findCalls - finds, 2);
    // This restores the real clock for the tests that follow.
    DateUtil::SetClock(nullptr);
}

TEST_F(TagRolesTest, TagReferencesAndTheTagViewTreatUndefinedTagsAsNoFailure) {
    FakeTags::Add(QStringLiteral("T1"), 3);
    FakeTags::Get(QStringLiteral("T1")).message = QStringLiteral("text");
    QString kind, message;
    double value = 0;
    int16_t flag = 9;
    // GetTagRefData splits a "name.part" reference. A msg part gives kind MSG and flag 1, and a
    // Value part gives the number. An unknown part still succeeds with flag 0, and an empty
    // reference fails with flag 2. The flag starts at 9 to show that it is written every time.
    EXPECT_TRUE(GetTagRefData(QStringLiteral("T1.msg"), kind, value, message, flag));
    EXPECT_EQ(kind, QStringLiteral("MSG"));
    EXPECT_EQ(message, QStringLiteral("text"));
    EXPECT_EQ(flag, 1);
    EXPECT_TRUE(GetTagRefData(QStringLiteral("T1.Value"), kind, value, message, flag));
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(GetTagRefData(QStringLiteral("T1.ABC"), kind, value, message, flag));
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(GetTagRefData(QString(), kind, value, message, flag));
    EXPECT_EQ(flag, 2);
    // An empty second name leaves the result bare, even when a third name is given.
    EXPECT_EQ(FormatNameWithTags(QStringLiteral("a"), QString(), QStringLiteral("c")), QStringLiteral("a"));
    EXPECT_EQ(FormatNameWithTags(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")),
              QStringLiteral("a [b] [c]"));

    // The undefined tag shows a fixed notice, T1 shows its value, and the empty name makes no
    // call. None of these takes the link offline.
    window.tagViewTags = {QStringLiteral("GHOST"), QStringLiteral("T1"), QString()};
    LinkView::Online();
    window.calls.clear();
    RefreshTagView();
    EXPECT_EQ(window.calls,
              (QStringList{QStringLiteral("TagValue:0=圖控中未定義"), QStringLiteral("TagValue:1=3")}));
    EXPECT_TRUE(Saver().Link.IsOnline());
}
