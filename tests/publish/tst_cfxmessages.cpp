#include "publish/cfxmessages.h"
#include "publish/publishspool.h"
#include "publish/publishtarget.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

// The messages of the factory's message bus made from checkout records, the broker's URL, and
// the spool, without a broker. What a real broker and receiver see is tst_publish's.
class TestCfxMessages : public QObject
{
    Q_OBJECT

private slots:
    void testResults_data();
    void testResults();
    void numericLimits_data();
    void numericLimits();
    void stepTimesFollowEachOther();
    void readerOutcomes_data();
    void readerOutcomes();
    void readerNeverIdentified();
    void identifiersAreStableAndDistinct();
    void transactionIdIsAGuid_data();
    void transactionIdIsAGuid();

    void targetParsing_data();
    void targetParsing();
    void passwordFromEnvironmentOrFile();

    void spoolKeepsOrderAndOneCopy();
    void spoolRemovesWhatWasTaken();
};

namespace {

const QString Handle = QStringLiteral("Vorn.Station.line-2");
const QDateTime Start(QDate(2026, 12, 7), QTime(11, 56, 21, 462), QTimeZone::utc());

StepRecord step(const QString &name, StepOutcome outcome, qint64 durationMs,
                const QList<Measurement> &measurements = {}, const QString &message = {})
{
    StepRecord record;
    record.name = name;
    record.outcome = outcome;
    record.durationMs = durationMs;
    record.setMeasurements(measurements);
    record.message = message;
    return record;
}

// A reader as a checkout leaves it: identified, with a few measured steps.
ReaderRecord reader(ReaderOutcome outcome = ReaderOutcome::Pass)
{
    ReaderRecord record;
    record.id = QStringLiteral("5876b563-3daf-4054-a39e-8f1182acb394");
    record.tool = QStringLiteral("vorn-station");
    record.toolVersion = QStringLiteral("1.0.0");
    record.station = QStringLiteral("line-2");
    record.operatorName = QStringLiteral("alice");
    record.lot = QStringLiteral("WO-1000");
    record.port = QStringLiteral("ttyUSB1");
    record.modelType = 8;
    record.firmware = 3;
    record.serialNumber = 1234;
    record.outcome = outcome;
    record.started = Start;
    record.durationMs = 2000;
    record.steps = {
        step(QStringLiteral("identify"), StepOutcome::Pass, 150,
             {Measurement::of(QStringLiteral("model_type"), 8, {}, MeasurementLimit::equals(8)),
              Measurement::of(QStringLiteral("serial"), 1234, {})}),
        step(QStringLiteral("time"), StepOutcome::Pass, 50,
             {Measurement::of(QStringLiteral("time_setting_s"), 10.0, QStringLiteral("s"),
                              MeasurementLimit::range(0, 428))}),
    };
    return record;
}

const CfxMessages::Source Source{Handle, 2};

QJsonObject bodyOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1String("MessageBody")).toObject();
}

QJsonObject testedUnit(const ReaderRecord &record)
{
    return bodyOf(CfxMessages::unitsTested(record, Source))
        .value(QLatin1String("TestedUnits"))
        .toArray()
        .at(0)
        .toObject();
}

QJsonObject testOf(const ReaderRecord &record, int index)
{
    return testedUnit(record).value(QLatin1String("Tests")).toArray().at(index).toObject();
}

QJsonObject firstMeasurement(const QJsonObject &test)
{
    return test.value(QLatin1String("Measurements")).toArray().at(0).toObject();
}

QStringList uniqueIds(const QList<QJsonObject> &envelopes)
{
    QStringList ids;
    for (const QJsonObject &envelope : envelopes)
        ids.append(envelope.value(QLatin1String("UniqueID")).toString());
    return ids;
}

} // namespace

void TestCfxMessages::testResults_data()
{
    QTest::addColumn<StepOutcome>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QJsonValue>("error");
    QTest::addColumn<QJsonValue>("comments");
    QTest::addColumn<int>("symptoms");

    const QString noReply = QStringLiteral("no reply to the echo request");
    const QString wrong = QStringLiteral("0x00 came back as 0x08");
    const QString skipped = QStringLiteral("needs an operator to look at the display");
    QTest::newRow("pass") << StepOutcome::Pass << QString() << "Passed" << QJsonValue()
                          << QJsonValue() << 0;
    QTest::newRow("fail: the words are the symptom's")
        << StepOutcome::Fail << wrong << "Failed" << QJsonValue() << QJsonValue() << 1;
    QTest::newRow("error: the words are the error")
        << StepOutcome::Error << noReply << "Error" << QJsonValue(noReply) << QJsonValue() << 0;
    QTest::newRow("skip: the words say why")
        << StepOutcome::Skip << skipped << "Skipped" << QJsonValue() << QJsonValue(skipped) << 0;
}

void TestCfxMessages::testResults()
{
    QFETCH(StepOutcome, outcome);
    QFETCH(QString, message);
    ReaderRecord record = reader();
    record.steps.append(
        step(QStringLiteral("echo"), outcome, 400,
             {Measurement::of(QStringLiteral("bytes_echoed"), outcome == StepOutcome::Fail ? 7 : 8,
                              QStringLiteral("bytes"), MeasurementLimit::equals(8))},
             message));
    const QJsonObject test = testOf(record, 2);
    QCOMPARE(test.value(QLatin1String("TestName")).toString(), QStringLiteral("echo"));
    QTEST(test.value(QLatin1String("Result")).toString(), "result");
    QTEST(test.value(QLatin1String("Error")), "error");
    QTEST(test.value(QLatin1String("Comments")), "comments");
    const QJsonArray symptoms = test.value(QLatin1String("SymptomsFound")).toArray();
    QTEST(int(symptoms.size()), "symptoms");
    if (!symptoms.isEmpty()) {
        const QJsonObject symptom = symptoms.at(0).toObject();
        QCOMPARE(symptom.value(QLatin1String("SymptomCode")).toString(), QStringLiteral("echo"));
        QCOMPARE(symptom.value(QLatin1String("Description")).toString(), message);
    }
}

void TestCfxMessages::numericLimits_data()
{
    QTest::addColumn<Measurement>("measurement");
    QTest::addColumn<QJsonObject>("expected"); // the fields of MeasuredValue

    const QJsonValue null;
    QTest::newRow("range with a unit")
        << Measurement::of(QStringLiteral("time_setting_s"), 10.0, QStringLiteral("s"),
                           MeasurementLimit::range(0, 428))
        << QJsonObject{{"Value", 10},
                       {"ValueUnits", "s"},
                       {"ExpectedValue", null},
                       {"ExpectedValueUnits", null},
                       {"MinimumAcceptableValue", 0},
                       {"MinimumAcceptableValueUnits", "s"},
                       {"MaximumAcceptableValue", 428},
                       {"MaximumAcceptableValueUnits", "s"}};
    QTest::newRow("lower end only")
        << Measurement::of(QStringLiteral("firmware"), 3, {}, MeasurementLimit::range(2, {}))
        << QJsonObject{{"Value", 3},
                       {"ValueUnits", null},
                       {"ExpectedValue", null},
                       {"ExpectedValueUnits", null},
                       {"MinimumAcceptableValue", 2},
                       {"MinimumAcceptableValueUnits", null},
                       {"MaximumAcceptableValue", null},
                       {"MaximumAcceptableValueUnits", null}};
    QTest::newRow("exact value: expected, and both ends")
        << Measurement::of(QStringLiteral("clock_slot_3_mhz"), 3.57, QStringLiteral("MHz"),
                           MeasurementLimit::equals(6.0))
        << QJsonObject{{"Value", 3.57},
                       {"ValueUnits", "MHz"},
                       {"ExpectedValue", 6},
                       {"ExpectedValueUnits", "MHz"},
                       {"MinimumAcceptableValue", 6},
                       {"MinimumAcceptableValueUnits", "MHz"},
                       {"MaximumAcceptableValue", 6},
                       {"MaximumAcceptableValueUnits", "MHz"}};
    QTest::newRow("one of a few values: no single expectation")
        << Measurement::of(QStringLiteral("model_type"), 4, {}, MeasurementLimit::oneOf({4, 8}))
        << QJsonObject{{"Value", 4},
                       {"ValueUnits", null},
                       {"ExpectedValue", null},
                       {"ExpectedValueUnits", null},
                       {"MinimumAcceptableValue", null},
                       {"MinimumAcceptableValueUnits", null},
                       {"MaximumAcceptableValue", null},
                       {"MaximumAcceptableValueUnits", null}};
    QTest::newRow("no limit") << Measurement::of(QStringLiteral("occupancy"), 37, {})
                              << QJsonObject{{"Value", 37},
                                             {"ValueUnits", null},
                                             {"ExpectedValue", null},
                                             {"ExpectedValueUnits", null},
                                             {"MinimumAcceptableValue", null},
                                             {"MinimumAcceptableValueUnits", null},
                                             {"MaximumAcceptableValue", null},
                                             {"MaximumAcceptableValueUnits", null}};
}

void TestCfxMessages::numericLimits()
{
    QFETCH(Measurement, measurement);
    QFETCH(QJsonObject, expected);
    ReaderRecord record = reader();
    record.steps = {step(QStringLiteral("one"), StepOutcome::Pass, 10, {measurement})};
    const QJsonObject object = firstMeasurement(testOf(record, 0));
    QCOMPARE(object.value(QLatin1String("$type")).toString(),
             QStringLiteral("CFX.Structures.NumericMeasurement, CFX"));
    QCOMPARE(object.value(QLatin1String("MeasurementName")).toString(), measurement.name);
    QCOMPARE(object.value(QLatin1String("Result")).toString(),
             measurement.passed() ? QStringLiteral("Passed") : QStringLiteral("Failed"));
    QCOMPARE(object.value(QLatin1String("MeasuredValue")).toObject(), expected);
}

void TestCfxMessages::stepTimesFollowEachOther()
{
    const ReaderRecord record = reader();
    const QJsonObject identify = testOf(record, 0);
    const QJsonObject time = testOf(record, 1);
    QCOMPARE(identify.value(QLatin1String("TestStartTime")).toString(),
             QStringLiteral("2026-12-07T11:56:21.462Z"));
    QCOMPARE(identify.value(QLatin1String("TestEndTime")).toString(),
             QStringLiteral("2026-12-07T11:56:21.612Z"));
    QCOMPARE(time.value(QLatin1String("TestStartTime")).toString(),
             QStringLiteral("2026-12-07T11:56:21.612Z"));
    QCOMPARE(time.value(QLatin1String("TestEndTime")).toString(),
             QStringLiteral("2026-12-07T11:56:21.662Z"));
    QCOMPARE(firstMeasurement(time).value(QLatin1String("TimeRecorded")).toString(),
             QStringLiteral("2026-12-07T11:56:21.662Z"));
}

void TestCfxMessages::readerOutcomes_data()
{
    QTest::addColumn<ReaderOutcome>("outcome");
    QTest::addColumn<QString>("overall");
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("status");
    QTest::newRow("pass") << ReaderOutcome::Pass << "Passed"
                          << "Completed"
                          << "Pass";
    QTest::newRow("fail") << ReaderOutcome::Fail << "Failed"
                          << "Failed"
                          << "Fail";
    QTest::newRow("error") << ReaderOutcome::Error << "Error"
                           << "Failed"
                           << "Fail";
    QTest::newRow("aborted") << ReaderOutcome::Aborted << "Aborted"
                             << "Aborted"
                             << "Fail";
}

void TestCfxMessages::readerOutcomes()
{
    QFETCH(ReaderOutcome, outcome);
    const ReaderRecord record = reader(outcome);
    QTEST(testedUnit(record).value(QLatin1String("OverallResult")).toString(), "overall");
    const QJsonObject completed = bodyOf(CfxMessages::workCompleted(record, Source));
    QTEST(completed.value(QLatin1String("Result")).toString(), "work");
    QTEST(completed.value(QLatin1String("Units"))
              .toArray()
              .at(0)
              .toObject()
              .value(QLatin1String("Status"))
              .toString(),
          "status");
}

void TestCfxMessages::readerNeverIdentified()
{
    ReaderRecord record = reader(ReaderOutcome::Error);
    record.modelType.reset();
    record.firmware.reset();
    record.serialNumber.reset();
    record.steps = {step(QStringLiteral("identify"), StepOutcome::Error, 1050, {},
                         QStringLiteral("the port did not open: no such port"))};
    QVERIFY(testedUnit(record).value(QLatin1String("UnitIdentifier")).isNull());
    const QJsonObject completed = bodyOf(CfxMessages::workCompleted(record, Source));
    QVERIFY(completed.value(QLatin1String("PrimaryIdentifier")).isNull());
    QCOMPARE(completed.value(QLatin1String("UnitCount")).toInt(), 0);
    QVERIFY(completed.value(QLatin1String("Units")).toArray().isEmpty());
}

void TestCfxMessages::identifiersAreStableAndDistinct()
{
    const ReaderRecord record = reader();
    ReaderRecord other = reader();
    other.id = QStringLiteral("c16bb3f4-8088-4697-b789-80faec48ac5a");
    // Sent from another station's handle, or later from the records: the same identifiers.
    const CfxMessages::Source elsewhere{QStringLiteral("Other.Handle"), std::nullopt};

    const QStringList ids = uniqueIds(CfxMessages::wholeCheckout(record, Source));
    QCOMPARE(uniqueIds(CfxMessages::wholeCheckout(record, elsewhere)), ids);
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 3);
    const QStringList otherIds = uniqueIds(CfxMessages::wholeCheckout(other, Source));
    for (const QString &id : otherIds)
        QVERIFY(!ids.contains(id));

    const QString first = testOf(record, 0).value(QLatin1String("UniqueIdentifier")).toString();
    const QString second = testOf(record, 1).value(QLatin1String("UniqueIdentifier")).toString();
    QVERIFY(first != second);
    QCOMPARE(testOf(record, 0).value(QLatin1String("UniqueIdentifier")).toString(), first);
    QVERIFY(first != testOf(other, 0).value(QLatin1String("UniqueIdentifier")).toString());
}

void TestCfxMessages::transactionIdIsAGuid_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a station's id") << "5876b563-3daf-4054-a39e-8f1182acb394" << true;
    QTest::newRow("an id of another kind") << "record-000007" << false;
}

void TestCfxMessages::transactionIdIsAGuid()
{
    QFETCH(QString, id);
    QFETCH(bool, kept);
    ReaderRecord record = reader();
    record.id = id;
    const QString transaction = CfxMessages::transactionId(record);
    QVERIFY(!QUuid::fromString(transaction).isNull());
    QCOMPARE(transaction == id, kept);
    QCOMPARE(CfxMessages::transactionId(record), transaction);
}

void TestCfxMessages::targetParsing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("problem"); // part of the error for an invalid one

    QTest::newRow("queue, default port")
        << "amqp://cfx@broker/queue/line1" << true << false << "cfx"
        << "broker" << 5672 << "/queue/line1"
        << "";
    QTest::newRow("exchange with routing key, port")
        << "amqp://broker.example:5673/exchange/cfx/line1" << true << false << ""
        << "broker.example" << 5673 << "/exchange/cfx/line1"
        << "";
    QTest::newRow("amqps defaults to 5671")
        << "amqps://cfx@broker/queue/line1" << true << true << "cfx"
        << "broker" << 5671 << "/queue/line1"
        << "";
    QTest::newRow("password in the URL")
        << "amqp://cfx:secret@broker/queue/line1" << false << false << ""
        << "" << 0 << ""
        << "password does not belong";
    QTest::newRow("empty password in the URL")
        << "amqp://cfx:@broker/queue/line1" << false << false << ""
        << "" << 0 << ""
        << "password does not belong";
    QTest::newRow("unknown scheme") << "mqtt://broker/line1" << false << false << ""
                                    << "" << 0 << ""
                                    << "unknown kind";
    QTest::newRow("no broker") << "amqp:///queue/line1" << false << false << ""
                               << "" << 0 << ""
                               << "names no broker";
    QTest::newRow("no address") << "amqp://broker" << false << false << ""
                                << "" << 0 << ""
                                << "names no address";
    QTest::newRow("only a slash") << "amqp://broker/" << false << false << ""
                                  << "" << 0 << ""
                                  << "names no address";
    QTest::newRow("a query") << "amqp://broker/queue/a?x=1" << false << false << ""
                             << "" << 0 << ""
                             << "parts after the address";
}

void TestCfxMessages::targetParsing()
{
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QString error;
    const std::optional<PublishTarget> target = PublishTarget::parse(url, &error);
    QCOMPARE(target.has_value(), valid);
    if (!valid) {
        QFETCH(QString, problem);
        QVERIFY2(error.contains(problem), qPrintable(error));
        // The URL is named, but never a password in it.
        const QString shownUrl = QString(url).replace(
            QRegularExpression(QStringLiteral(":[^:@/]*@")), QStringLiteral(":***@"));
        QVERIFY2(error.contains(shownUrl), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("secret")));
        return;
    }
    QTEST(target->tls, "tls");
    QTEST(target->user, "user");
    QTEST(target->host, "host");
    QTEST(target->port, "port");
    QTEST(target->address, "address");
    // The canonical URL reads back as the same target.
    QCOMPARE(PublishTarget::parse(target->url(), &error), target);
}

void TestCfxMessages::passwordFromEnvironmentOrFile()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("amqp-password"));
    QFile secret(file);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("from-the-file\n");
    secret.close();
    const QString url = QStringLiteral("amqp://cfx@broker/queue/line1");
    QString error;

    QCOMPARE(PublishTarget::fromUrl(url, QStringLiteral("from-env"), file, &error)->password,
             QStringLiteral("from-env"));
    QCOMPARE(PublishTarget::fromUrl(url, {}, file, &error)->password,
             QStringLiteral("from-the-file"));
    QCOMPARE(PublishTarget::fromUrl(url, {}, {}, &error)->password, QString());
    QVERIFY(!PublishTarget::fromUrl(url, {}, folder.filePath(QStringLiteral("missing")), &error));
    QVERIFY2(error.contains(QLatin1String("VORN_AMQP_PASSWORD_FILE")), qPrintable(error));
    // The password never shows in the URL the spool and the messages name.
    QVERIFY(!PublishTarget::fromUrl(url, QStringLiteral("from-env"), {}, &error)
                 ->url()
                 .contains(QLatin1String("from-env")));
}

void TestCfxMessages::spoolKeepsOrderAndOneCopy()
{
    QTemporaryDir folder;
    QString error;
    const RecordsLocation file = *RecordsLocation::parse(
        QStringLiteral("sqlite:") + folder.filePath("spool.sqlite"), &error);
    const QString line1 = QStringLiteral("amqp://cfx@broker:5672/queue/line1");
    const QString line2 = QStringLiteral("amqp://cfx@broker:5672/queue/line2");
    ReaderRecord first = reader();
    ReaderRecord second = reader();
    second.id = QStringLiteral("c16bb3f4-8088-4697-b789-80faec48ac5a");

    PublishSpool spool(file);
    QVERIFY2(spool.open(), qPrintable(spool.errorText()));
    QVERIFY(spool.add(line1, CfxMessages::wholeCheckout(first, Source)));
    QVERIFY(spool.add(line2, {CfxMessages::workStarted(first, Source)}));
    QVERIFY(spool.add(line1, CfxMessages::wholeCheckout(second, Source)));
    // The same messages again (a record published twice): kept once, in their first place.
    QVERIFY(spool.add(line1, CfxMessages::wholeCheckout(first, Source)));

    const auto waiting = spool.next(line1, 0, 100);
    QVERIFY(waiting);
    QStringList ids;
    for (const PublishSpool::Entry &entry : *waiting)
        ids.append(entry.uniqueId);
    QCOMPARE(ids, uniqueIds(CfxMessages::wholeCheckout(first, Source)) +
                      uniqueIds(CfxMessages::wholeCheckout(second, Source)));
    QCOMPARE(waiting->at(1).messageName, CfxMessages::UnitsTestedName);
    QCOMPARE(QJsonDocument::fromJson(waiting->at(1).body).object(),
             CfxMessages::unitsTested(first, Source));
    // Paging on from a sequence number, and another thread's connection sees the same.
    PublishSpool another(file);
    QVERIFY(another.open());
    const auto rest = another.next(line1, waiting->at(3).sequence, 100);
    QCOMPARE(rest->size(), 2);
    QCOMPARE(rest->at(0).uniqueId, ids.at(4));
    QCOMPARE((*spool.counts()), (QMap<QString, int>{{line1, 6}, {line2, 1}}));
}

void TestCfxMessages::spoolRemovesWhatWasTaken()
{
    QTemporaryDir folder;
    QString error;
    const RecordsLocation file = *RecordsLocation::parse(
        QStringLiteral("sqlite:") + folder.filePath("spool.sqlite"), &error);
    const QString line1 = QStringLiteral("amqp://broker:5672/queue/line1");
    PublishSpool spool(file);
    QVERIFY(spool.open());
    QVERIFY(spool.add(line1, CfxMessages::wholeCheckout(reader(), Source)));
    const auto waiting = spool.next(line1, 0, 100);
    QVERIFY(spool.remove({waiting->at(0).sequence, waiting->at(1).sequence}));
    const auto left = spool.next(line1, 0, 100);
    QCOMPARE(left->size(), 1);
    QCOMPARE(left->at(0).messageName, CfxMessages::WorkCompletedName);
    // A message added after everything was taken still comes after the last one sent.
    QVERIFY(spool.remove({left->at(0).sequence}));
    ReaderRecord later = reader();
    later.id = QStringLiteral("c16bb3f4-8088-4697-b789-80faec48ac5a");
    QVERIFY(spool.add(line1, {CfxMessages::workStarted(later, Source)}));
    QCOMPARE(spool.next(line1, left->at(0).sequence, 100)->size(), 1);
}

QTEST_GUILESS_MAIN(TestCfxMessages)
#include "tst_cfxmessages.moc"
