#include "documents/recordcertificate.h"
#include "records/longmigration.h"
#include "records/samplerecords.h"
#include "records/vornctlrun.h"
#include "store/recordsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

ReaderRecord plannedIfEven(int n)
{
    ReaderRecord record = sampleRecord(n);
    if (n % 2 == 0)
        record.plan = {QStringLiteral("Vorn8-retail"), QStringLiteral("3"), QStringLiteral("1f2e")};
    return record;
}

} // namespace

// `vornctl records` as a technician runs it, on an SQLite records file.
class RecordsCommandTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void badLocationLeavesTheFileAsItIs_data();
    void badLocationLeavesTheFileAsItIs();
    void readingMakesNothing_data();
    void readingMakesNothing();
    void usageErrors_data();
    void usageErrors();
    void list_data();
    void list();
    void listAsTextAndCsv();
    void show();
    void certificateWithoutDisplay();
    void recordIdByItsBeginning_data();
    void recordIdByItsBeginning();
    void certificateSaysWhatWasDone_data();
    void certificateSaysWhatWasDone();
    void pdfOnAFullDisk_data();
    void pdfOnAFullDisk();
    void longMigrationWaitsToBeAsked();

private:
    QStringList records(const QStringList &arguments) const;

    QTemporaryDir m_folder;
    QString m_url;
};

void RecordsCommandTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_url = QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("records.sqlite"));
    RecordsStore store(*RecordsLocation::parse(m_url, nullptr));
    QVERIFY(store.open());
    // Every second checkout by a plan; the others as records kept before plans.
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(store.store(plannedIfEven(n)), RecordsStore::Stored::Added);
}

QStringList RecordsCommandTest::records(const QStringList &arguments) const
{
    return QStringList{QStringLiteral("--records"), m_url, QStringLiteral("records")} + arguments;
}

void RecordsCommandTest::badLocationLeavesTheFileAsItIs_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("content"); // of the file at the URL's path, made first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("words");

    // A URL that cannot be understood is a usage error; a database that cannot be used is 3.
    QTest::newRow("unknown kind") << "mysql://host/records" << QByteArray() << 2 << "unknown kind";
    QTest::newRow("no database named")
        << "postgresql://host" << QByteArray() << 2 << "names no database";
    QTest::newRow("password in the URL") << "postgresql://station:secret@host/records"
                                         << QByteArray() << 2 << "a password does not belong";
    QTest::newRow("an sslmode libpq does not know")
        << "postgresql://host/records?sslmode=verify" << QByteArray() << 2
        << "sslmode must be one of";
    QTest::newRow("a setting other than TLS's")
        << "postgresql://host/records?password=secret" << QByteArray() << 2 << "only sslmode and";
    QTest::newRow("not SQLite") << "sqlite:notes.txt" << QByteArray("a technician's notes\n") << 3
                                << "notes.txt is not an SQLite database; it was left as it is";
    QTest::newRow("newer schema") << "sqlite:newer.sqlite" << QByteArray("newer") << 3
                                  << "schema version 99, newer than this vornctl knows (";
    QTest::newRow("folder is a file")
        << "sqlite:notes.txt/records.sqlite" << QByteArray() << 3 << "no records at";
}

void RecordsCommandTest::badLocationLeavesTheFileAsItIs()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, words);
    QVERIFY(QDir::setCurrent(m_folder.path()));
    const QString path = url.mid(url.indexOf(QLatin1Char(':')) + 1);
    if (content == "newer") {
        // A file written by a later vornctl.
        {
            RecordsStore store(*RecordsLocation::parse(url, nullptr));
            QVERIFY(store.open());
            QVERIFY(store.store(sampleRecord(1)) == RecordsStore::Stored::Added);
            QSqlDatabase file =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
            file.setDatabaseName(path);
            QVERIFY(file.open());
            QVERIFY(QSqlQuery(file).exec(QStringLiteral("UPDATE records_schema SET version = 99")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
    } else if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFile file(path);
    const bool exists = file.exists();
    const QByteArray before =
        exists && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();

    for (const char *command : {"list", "sync"}) {
        const VornctlRun run = VornctlRun::of(
            {QStringLiteral("--records"), url, QStringLiteral("records"), QLatin1String(command)});
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(words), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QLatin1String("secret")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }
    QCOMPARE(file.exists(), exists);
    if (exists) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }
}

void RecordsCommandTest::readingMakesNothing_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("emptyFile"); // else a file in a folder that is not there either

    const QList<QStringList> commands{{"list"},
                                      {"show", "record-000001"},
                                      {"certificate", "record-000001", "-o", "c.pdf"},
                                      {"sync"}};
    for (const QStringList &command : commands) {
        QTest::addRow("%s, no folder", qPrintable(command.first())) << command << false;
        QTest::addRow("%s, empty file", qPrintable(command.first())) << command << true;
    }
}

void RecordsCommandTest::readingMakesNothing()
{
    QFETCH(QStringList, command);
    QFETCH(bool, emptyFile);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = emptyFile ? folder.filePath(QStringLiteral("records.sqlite"))
                                   : folder.filePath(QStringLiteral("line-2/records.sqlite"));
    if (emptyFile) {
        QFile empty(path);
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    // The outbox is read from here; there is none.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    QProcess run;
    run.setWorkingDirectory(folder.path());
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(VORNCTL_PATH),
              QStringList{"--records", "sqlite:" + path, "records"} + command);
    QVERIFY(run.waitForFinished(30'000));
    QCOMPARE(run.exitCode(), 3);
    QCOMPARE(QString::fromUtf8(run.readAllStandardError()),
             QStringLiteral("vornctl: no records at %1\n").arg(path));
    QVERIFY(run.readAllStandardOutput().isEmpty());

    // Nothing made: no folder, no database, no log beside it, no outbox, no certificate.
    const QStringList expected =
        emptyFile ? QStringList{QStringLiteral("records.sqlite")} : QStringList{};
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             expected);
    if (emptyFile)
        QCOMPARE(QFileInfo(path).size(), 0);
}

void RecordsCommandTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no records command") << QStringList{};
    QTest::newRow("unknown records command") << QStringList{"remove", "x"};
    QTest::newRow("show without id") << QStringList{"show"};
    QTest::newRow("json and csv") << QStringList{"list", "--json", "--csv"};
    QTest::newRow("unknown outcome") << QStringList{"list", "--outcome", "maybe"};
    QTest::newRow("serial out of range") << QStringList{"list", "--serial", "70000"};
    QTest::newRow("not a date") << QStringList{"list", "--since", "yesterday"};
    QTest::newRow("option of another command") << QStringList{"show", "x", "--serial", "1"};
    QTest::newRow("certificate to no file") << QStringList{"certificate", "x", "-o", ""};
    QTest::newRow("no records kept") << QStringList{"list", "--no-records"};
}

void RecordsCommandTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    const VornctlRun run = VornctlRun::of(records(arguments));
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.contains(QLatin1String("Usage: vornctl")));
}

void RecordsCommandTest::list_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("expected"); // newest first
    QTest::newRow("serial") << QStringList{"--serial", "001005"} << QList<int>{5};
    QTest::newRow("failed") << QStringList{"--outcome", "fail"} << QList<int>{10, 5};
    QTest::newRow("since, in UTC")
        << QStringList{"--since", "2026-12-07T08:10:00Z"} << QList<int>{12, 11, 10};
    QTest::newRow("station, limit")
        << QStringList{"--station", "station-1", "--limit", "2"} << QList<int>{10, 7};
    QTest::newRow("lot, operator")
        << QStringList{"--lot", "lot-1", "--operator", "operator-0"} << QList<int>{12, 10};
}

void RecordsCommandTest::list()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, expected);
    const VornctlRun run = VornctlRun::of(records(QStringList{"list", "--json"} + options));
    QCOMPARE(run.exitCode, 0);
    QList<int> numbers;
    for (const QJsonValue &each : QJsonDocument::fromJson(run.out.toUtf8())["records"].toArray())
        numbers.append(each[QLatin1String("id")].toString().section(QLatin1Char('-'), 1).toInt());
    QCOMPARE(numbers, expected);
}

void RecordsCommandTest::listAsTextAndCsv()
{
    const VornctlRun text = VornctlRun::of(records({"list", "--outcome", "fail"}));
    QCOMPARE(text.exitCode, 0);
    const QStringList lines = text.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(QLatin1String("id ")));
    QCOMPARE(lines[1].simplified(),
             QStringLiteral("record-000010 2026-12-07T08:10:00Z station-1 "
                            "ttyUSB2 Vorn8 001010 Vorn8-retail fail clocks"));

    const VornctlRun csv = VornctlRun::of(records({"list", "--csv", "--serial", "1007"}));
    QCOMPARE(csv.exitCode, 0);
    QCOMPARE(csv.out, QStringLiteral("id,started,station,port,model,serial,operator,lot,plan,"
                                     "outcome,failed_steps,failed_message\r\n"));
    // Who checked it, in which lot, by which plan, and why it failed: the failed step's message.
    const VornctlRun failed = VornctlRun::of(records({"list", "--csv", "--limit", "6"}));
    QVERIFY2(
        failed.out.contains(QLatin1String(
            "record-000010,2026-12-07T08:10:00.000Z,station-1,ttyUSB2,Vorn8,001010,"
            "operator-0,lot-1,Vorn8-retail,fail,clocks,the clocks of slot 3 do not follow\r\n")),
        qPrintable(failed.out));
    QVERIFY(failed.out.contains(QLatin1String(
        "record-000007,2026-12-07T08:07:00.000Z,station-1,ttyUSB3,,,operator-1,lot-0,,error,"
        "identify,no reply\r\n")));
}

void RecordsCommandTest::show()
{
    const VornctlRun text = VornctlRun::of(records({"show", sampleRecord(10).id}));
    QCOMPARE(text.exitCode, 0);
    // The same table as the checkout printed: the failed step, its reason under it.
    QVERIFY(text.out.contains(QRegularExpression(QStringLiteral(
        "\n  clocks +fail +clock_slots_following 7 +clock_slots_following = 8 +300\n +the "
        "clocks of slot 3 do not follow\n"))));
    QVERIFY(text.out.endsWith(QLatin1String("\nFAIL  ttyUSB2  Vorn8  SN 001010  4.01 s\n")));
    // Which limits it was held against: the plan, in the facts and over the table.
    QVERIFY2(
        text.out.contains(QLatin1String("\nPlan      Vorn8-retail, revision 3, SHA-256 1f2e\n")),
        qPrintable(text.out));
    QVERIFY(text.out.contains(QLatin1String("\nttyUSB2  plan Vorn8-retail revision 3\n")));

    const VornctlRun json = VornctlRun::of(records({"show", sampleRecord(10).id, "--json"}));
    QCOMPARE(json.exitCode, 0);
    // The whole record, and the repair it is linked to: none.
    QJsonObject expected = plannedIfEven(10).toJson();
    expected.insert(QStringLiteral("repair"), QJsonValue());
    QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object(), expected);

    const VornctlRun missing = VornctlRun::of(records({"show", "record-999999"}));
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.err.contains(QLatin1String("no checkout record record-999999")));
}

void RecordsCommandTest::pdfOnAFullDisk_data()
{
    QTest::addColumn<QStringList>("words"); // FILE stands for the PDF's path
    QTest::newRow("certificate") << QStringList{"certificate", sampleRecord(10).id, "-o", "FILE"};
    QTest::newRow("yield report") << QStringList{"report", "--since", "2026-12-07", "--pdf",
                                                 "FILE"};
}

// A PDF that the disk does not take is a failure said as one, never "written".
void RecordsCommandTest::pdfOnAFullDisk()
{
    QFETCH(QStringList, words);
    words.replaceInStrings(QStringLiteral("FILE"), QStringLiteral("/dev/full"));
    const VornctlRun run = VornctlRun::of(records(words));
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QLatin1String("cannot write /dev/full")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void RecordsCommandTest::certificateWithoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    const QString pdf = m_folder.filePath(QStringLiteral("certificate.pdf"));
    const VornctlRun run =
        VornctlRun::of(records({"certificate", sampleRecord(10).id, "-o", pdf}), environment);
    QCOMPARE(run.exitCode, 0);

    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(30'000));
    QCOMPARE(pdftotext.exitCode(), 0);
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    QVERIFY2(text.contains(QLatin1String("001010")), qPrintable(text));
    for (const StepRecord &step : sampleRecord(10).steps)
        QVERIFY2(text.contains(step.name), qPrintable(step.name));
    QVERIFY(text.contains(QLatin1String("FAIL")));
    QCOMPARE(text.count(QLatin1Char('\f')), 1); // one page
}

void RecordsCommandTest::recordIdByItsBeginning_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("whole") << "3f2a9c22-bbbb" << 0 << "3f2a9c22-bbbb";
    QTest::newRow("unique beginning") << "3f2a9c1" << 0 << "3f2a9c11-aaaa";
    QTest::newRow("ambiguous beginning")
        << "3f2a9c" << 2 << "more than one record: 3f2a9c11-aaaa, 3f2a9c22-bbbb";
    QTest::newRow("too short a beginning") << "3f2a9" << 1 << "no checkout record 3f2a9";
    QTest::newRow("a pattern is no beginning") << "3f2a9%" << 1 << "no checkout record";
}

// As git takes a commit: six characters or more that begin one id name that record; a
// beginning of several lists them and is a usage error.
void RecordsCommandTest::recordIdByItsBeginning()
{
    QFETCH(QString, id);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    const QString url = QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("ids.sqlite"));
    RecordsStore store(*RecordsLocation::parse(url, nullptr));
    QVERIFY(store.open());
    for (const char *each : {"3f2a9c11-aaaa", "3f2a9c22-bbbb"}) {
        ReaderRecord record = sampleRecord(1);
        record.id = QLatin1String(each);
        store.store(record);
    }
    const VornctlRun run = VornctlRun::of({"--records", url, "records", "show", id, "--json"});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((run.out + run.err).contains(said), qPrintable(run.out + run.err));
}

namespace {

StepRecord stepOf(const QString &name, StepOutcome outcome, const QString &message)
{
    StepRecord step;
    step.name = name;
    step.outcome = outcome;
    step.message = message;
    return step;
}

} // namespace

void RecordsCommandTest::certificateSaysWhatWasDone_data()
{
    QTest::addColumn<ReaderRecord>("record");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("notShown");
    ReaderRecord unopened;
    unopened.steps = {stepOf("identify", StepOutcome::Error, "the port did not open: busy"),
                      stepOf("echo", StepOutcome::Skip, "not run: the port did not open")};
    unopened.restored = true;
    QTest::newRow("port never opened")
        << unopened << QStringList{"the port did not open: busy", "Nothing was changed"}
        << "put back";
    ReaderRecord unwatched;
    unwatched.outcome = ReaderOutcome::Pass;
    unwatched.steps = {stepOf("echo", StepOutcome::Pass, {}),
                       stepOf("display", StepOutcome::Skip, "needs an operator")};
    unwatched.steps[0].setMeasurements({Measurement::of("bytes_echoed", 8, "bytes", {})});
    unwatched.restored = true;
    QTest::newRow("pass without the display")
        << unwatched
        << QStringList{"Not performed</b>", "<b>display</b>: needs an operator",
                       "Bytes echoed unchanged", "(bytes_echoed)", "were put back as found"}
        << "Nothing was changed";
}

// A certificate names why a step did not pass, what was left out, and whether anything on the
// reader was changed at all.
void RecordsCommandTest::certificateSaysWhatWasDone()
{
    QFETCH(ReaderRecord, record);
    QFETCH(QStringList, shown);
    QFETCH(QString, notShown);
    const QString html = RecordCertificate::html(record);
    for (const QString &text : shown)
        QVERIFY2(html.contains(text), qPrintable(text));
    QVERIFY(!html.contains(notShown));
}

void RecordsCommandTest::longMigrationWaitsToBeAsked()
{
    // A line's records of an older schema, large enough that bringing them up to date reads
    // every checkout for a while: reading them does not start that unasked, a dry run tells
    // what would change and changes nothing, and the migration reports each step it took.
    const QString path = m_folder.filePath(QStringLiteral("older-line.sqlite"));
    QVERIFY(makeLongMigrationFile(QStringLiteral(VORN_TEST_RECORDS "/v3-records.sqlite"), path));
    const QStringList records{QStringLiteral("--records"), QStringLiteral("sqlite:") + path,
                              QStringLiteral("records")};

    const VornctlRun listed = VornctlRun::of(records + QStringList{"list", "--limit", "1"});
    QCOMPARE(listed.exitCode, 3); // the records cannot be opened
    QVERIFY2(listed.err.contains("need 'vornctl records migrate' first"), qPrintable(listed.err));
    QCOMPARE(schemaVersionOf(path), 3);

    const VornctlRun dry = VornctlRun::of(records + QStringList{"migrate", "--dry-run"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(
        dry.out.contains(QStringLiteral("schema version 3 to 6, 2 of 3 steps over %1 checkouts")
                             .arg(SchemaMigration::LongAbove + 6)),
        qPrintable(dry.out));
    QVERIFY2(dry.out.contains("step 1 of 3: first attempts and repairs (to version 4;"),
             qPrintable(dry.out));
    QCOMPARE(schemaVersionOf(path), 3);

    const VornctlRun migrated = VornctlRun::of(records + QStringList{"migrate"});
    QCOMPARE(migrated.exitCode, 0);
    const QStringList steps = migrated.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(steps.size(), 3);
    QVERIFY2(steps[0].startsWith("step 1 of 3 (first attempts and repairs) done in"),
             qPrintable(migrated.err));
    QVERIFY2(steps[1].startsWith("step 2 of 3 (plans, and each step of a checkout as a row)"),
             qPrintable(migrated.err));
    QVERIFY2(migrated.out.contains("migrated from schema version 3 to 6"),
             qPrintable(migrated.out));
    QCOMPARE(schemaVersionOf(path), 6);

    const VornctlRun again = VornctlRun::of(records + QStringList{"list", "--limit", "1"});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(VornctlRun::of(records + QStringList{"migrate"}).out.contains("up to date"));
}

QTEST_GUILESS_MAIN(RecordsCommandTest)
#include "tst_recordscommand.moc"
