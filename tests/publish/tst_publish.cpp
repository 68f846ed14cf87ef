#include "checkout/checkoutobserver.h"
#include "checkout/checkoutrunner.h"
#include "emulator/emulatedline.h"
#include "emulator/emulatedreader.h"
#include "emulator/readerdefect.h"
#include "publish/cfxmessages.h"
#include "publish/publisher.h"
#include "publish/publishsink.h"
#include "publish/publishspool.h"
#include "records/samplerecords.h"
#include "records/vornctlrun.h"
#include "serial/virtualclock.h"
#include "store/recordsstore.h"

#include "droppingrelay.h"
#include "queuereader.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <mutex>

// Checkouts published to a real broker, a private RabbitMQ node with its AMQP 1.0 plugin that
// tests/publish/rabbitmq_node.sh starts around this test, and read back by a real AMQP 1.0
// receiver. The checkouts run on the virtual clock against emulated readers; vornctl runs as
// the built program.
class TestPublish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void passingReader();
    void defectiveReader_data();
    void defectiveReader();
    void eightReadersAtOnce();
    void brokerStoppedDuringRun();
    void connectionDroppedMidBurst();

    void refusedUrlSendsNothing_data();
    void refusedUrlSendsNothing();
    void wrongPasswordWarnsAndSpools();
    void storedRecordsPublished();
    void repairAnswersTheSymptomsOfItsCheckout();
    void strandedSpoolReportedAndSent();

private:
    PublishTarget target(const QString &queue) const;
    QString url(const QString &queue) const;
    QProcessEnvironment vornctlEnvironment(const QString &password = QStringLiteral("guest")) const;
    bool broker(const QString &command) const;

    int m_port = 0;
    QTemporaryDir m_folder;
};

namespace {

// A station's readers, emulated, each behind its own port name; every reader's thread makes
// its line on a virtual clock of its own.
class Bench final : public CheckoutObserver
{
public:
    EmulatedReader &add(const QString &port, quint16 serial,
                        const QList<ReaderDefect> &defects = {})
    {
        auto reader = std::make_unique<EmulatedReader>();
        reader->setModelType(8);
        reader->setFirmwareVersion(3);
        reader->setSerialNumber(serial);
        reader->setOccupiedSlots(0x25);
        reader->setStoredClocks(0x1BE4);
        reader->setStoredTime(1530);
        reader->powerCycle();
        reader->setDefects(defects);
        ports.append(port);
        return *(m_readers[port] = std::move(reader));
    }

    std::unique_ptr<CheckoutRunner> runner(CheckoutSink &sink)
    {
        auto runner = std::make_unique<CheckoutRunner>(
            [] { return std::make_unique<VirtualClock>(); },
            [this](const QString &port, WaitClock &clock) {
                return std::make_unique<EmulatedLine>(*m_readers.at(port), clock, port);
            },
            CheckoutOptions(), *this);
        runner->setTool(QStringLiteral("vorn-station"));
        runner->setStation(QStringLiteral("line-2"));
        runner->setOperator(QStringLiteral("alice"));
        runner->setLot(QStringLiteral("WO-1000"));
        runner->addSink(sink);
        return runner;
    }

    // The operator's hook: runs when a step of any reader starts.
    std::function<void(const QString &port, const QString &step)> onStep;

    QStringList ports;

private:
    void stepStarted(int, const QString &port, int, int, const QString &stepName) override
    {
        if (onStep)
            onStep(port, stepName);
    }
    std::optional<bool> ask(int, const QString &, const QString &, const QString &) override
    {
        return true;
    }

    std::map<QString, std::unique_ptr<EmulatedReader>> m_readers;
};

// A publisher as a station keeps one, on a spool file of the test's, with its warnings kept.
struct Publishing
{
    Publishing(const PublishTarget &target, const QString &spoolPath, QStringList ports)
        : publisher(target,
                    *RecordsLocation::parse(QStringLiteral("sqlite:") + spoolPath, nullptr)),
          sink(publisher, QStringLiteral("Vorn.Station.line-2"), std::move(ports))
    {
        publisher.setWarningHandler([this](const QString &warning) {
            const std::lock_guard lock(warningsLock);
            warnings.append(warning);
        });
    }
    QStringList takeWarnings()
    {
        const std::lock_guard lock(warningsLock);
        return std::exchange(warnings, {});
    }

    std::mutex warningsLock;
    QStringList warnings; // before the publisher, so that they outlive its thread
    Publisher publisher;
    PublishSink sink;
};

QString uniqueQueue(const char *name)
{
    static int count = 0;
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(name))
        .arg(QCoreApplication::applicationPid())
        .arg(++count);
}

QJsonObject bodyOf(const QueueReader::Received &message)
{
    return message.envelope.value(QLatin1String("MessageBody")).toObject();
}

QString nameOf(const QueueReader::Received &message)
{
    return message.envelope.value(QLatin1String("MessageName")).toString();
}

QString transactionOf(const QueueReader::Received &message)
{
    const QJsonObject body = bodyOf(message);
    return body.contains(QLatin1String("TransactionId"))
               ? body.value(QLatin1String("TransactionId")).toString()
               : body.value(QLatin1String("TransactionID")).toString();
}

QJsonObject unitOf(const QueueReader::Received &unitsTested)
{
    return bodyOf(unitsTested).value(QLatin1String("TestedUnits")).toArray().at(0).toObject();
}

QJsonObject testNamed(const QueueReader::Received &unitsTested, const QString &name)
{
    for (const QJsonValue &test : unitOf(unitsTested).value(QLatin1String("Tests")).toArray())
        if (test.toObject().value(QLatin1String("TestName")).toString() == name)
            return test.toObject();
    return {};
}

// The three messages of each transaction, in their order: WorkStarted, UnitsTested,
// WorkCompleted. Empty when a transaction's messages came in another order or number.
QMap<QString, QList<QueueReader::Received>> byTransaction(const QList<QueueReader::Received> &all)
{
    QMap<QString, QList<QueueReader::Received>> transactions;
    for (const QueueReader::Received &message : all)
        transactions[transactionOf(message)].append(message);
    const QStringList order{CfxMessages::WorkStartedName, CfxMessages::UnitsTestedName,
                            CfxMessages::WorkCompletedName};
    for (const auto &messages : std::as_const(transactions)) {
        QStringList names;
        for (const QueueReader::Received &message : messages)
            names.append(nameOf(message));
        if (names != order)
            return {};
    }
    return transactions;
}

QStringList uniqueIdsOf(const QList<QueueReader::Received> &messages)
{
    QStringList ids;
    for (const QueueReader::Received &message : messages)
        ids.append(message.envelope.value(QLatin1String("UniqueID")).toString());
    return ids;
}

const Measurement *failedMeasurement(const StepRecord &step)
{
    for (const Measurement &measurement : step.measurements)
        if (!measurement.passed())
            return &measurement;
    return nullptr;
}

} // namespace

void TestPublish::initTestCase()
{
    m_port = qEnvironmentVariableIntValue("VORN_TEST_AMQP_PORT");
    if (m_port == 0)
        QSKIP("needs the private broker: run through tests/publish/rabbitmq_node.sh run");
    QVERIFY(m_folder.isValid());
}

PublishTarget TestPublish::target(const QString &queue) const
{
    QString error;
    PublishTarget target = *PublishTarget::parse(url(queue), &error);
    target.password = QStringLiteral("guest");
    return target;
}

QString TestPublish::url(const QString &queue) const
{
    return QStringLiteral("amqp://guest@127.0.0.1:%1/queue/%2").arg(m_port).arg(queue);
}

QProcessEnvironment TestPublish::vornctlEnvironment(const QString &password) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("VORN_AMQP_PASSWORD"), password);
    environment.remove(QStringLiteral("VORN_AMQP_PASSWORD_FILE"));
    environment.remove(QStringLiteral("VORN_PUBLISH"));
    return environment;
}

bool TestPublish::broker(const QString &command) const
{
    QProcess script;
    script.start(qEnvironmentVariable("VORN_TEST_RABBITMQ_SCRIPT"),
                 {command, qEnvironmentVariable("VORN_TEST_RABBITMQ_DIR")});
    return script.waitForFinished(120'000) && script.exitStatus() == QProcess::NormalExit &&
           script.exitCode() == 0;
}

void TestPublish::passingReader()
{
    const QString queue = uniqueQueue("passing");
    QueueReader reader(m_port, queue);
    Bench bench;
    bench.add(QStringLiteral("socket-a"), 7);
    bench.add(QStringLiteral("socket-b"), 1234);
    Publishing publishing(target(queue), m_folder.filePath(queue), bench.ports);
    const ReaderRecord record =
        bench.runner(publishing.sink)->checkReader(1, QStringLiteral("socket-b"), CheckoutStop());
    QCOMPARE(record.outcome, ReaderOutcome::Pass);
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);

    const QList<QueueReader::Received> messages = reader.take(3);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(byTransaction(messages).keys(), QStringList{record.id});
    for (const QueueReader::Received &message : messages) {
        // The AMQP message carries the envelope's id, its name, and JSON bytes, durably.
        QCOMPARE(message.messageId, message.envelope.value(QLatin1String("UniqueID")).toString());
        QCOMPARE(message.subject, nameOf(message));
        QCOMPARE(message.contentType, QStringLiteral("application/json; charset=utf-8"));
        QVERIFY(message.durable);
        QVERIFY(message.dataSection);
        QCOMPARE(message.envelope.value(QLatin1String("Version")).toString(),
                 QStringLiteral("2.0"));
        QCOMPARE(message.envelope.value(QLatin1String("Source")).toString(),
                 QStringLiteral("Vorn.Station.line-2"));
        QVERIFY(message.envelope.value(QLatin1String("Target")).isNull());
        QVERIFY(message.envelope.value(QLatin1String("RequestID")).isNull());
    }
    QCOMPARE(messages.at(0).envelope.value(QLatin1String("TimeStamp")).toString(),
             isoUtc(record.started));
    QCOMPARE(messages.at(2).envelope.value(QLatin1String("TimeStamp")).toString(),
             isoUtc(record.started.addMSecs(record.durationMs)));
    // The standard spells the transaction's field differently in the test message.
    QCOMPARE(bodyOf(messages.at(0)).value(QLatin1String("TransactionID")).toString(), record.id);
    QCOMPARE(bodyOf(messages.at(1)).value(QLatin1String("TransactionId")).toString(), record.id);
    QCOMPARE(bodyOf(messages.at(2)).value(QLatin1String("TransactionID")).toString(), record.id);

    const QueueReader::Received &tested = messages.at(1);
    const QJsonObject body = bodyOf(tested);
    QCOMPARE(body.value(QLatin1String("TestMethod")).toString(), QStringLiteral("Automated"));
    QCOMPARE(
        body.value(QLatin1String("Tester")).toObject().value(QLatin1String("OperatorIdentifier")),
        QJsonValue(QStringLiteral("alice")));
    const QJsonObject unit = unitOf(tested);
    QCOMPARE(unit.value(QLatin1String("UnitIdentifier")).toString(), QStringLiteral("001234"));
    QCOMPARE(unit.value(QLatin1String("UnitPositionNumber")).toInt(), 2);
    QCOMPARE(unit.value(QLatin1String("OverallResult")).toString(), QStringLiteral("Passed"));
    const QJsonArray tests = unit.value(QLatin1String("Tests")).toArray();
    QCOMPARE(tests.size(), record.steps.size());
    for (int i = 0; i < tests.size(); ++i) {
        const QJsonObject test = tests.at(i).toObject();
        const StepRecord &step = record.steps.at(i);
        QCOMPARE(test.value(QLatin1String("TestName")).toString(), step.name);
        QCOMPARE(test.value(QLatin1String("Result")).toString(), step.outcome == StepOutcome::Skip
                                                                     ? QStringLiteral("Skipped")
                                                                     : QStringLiteral("Passed"));
        QVERIFY(test.value(QLatin1String("SymptomsFound")).toArray().isEmpty());
        QVERIFY(QDateTime::fromString(test.value(QLatin1String("TestStartTime")).toString(),
                                      Qt::ISODateWithMs) <=
                QDateTime::fromString(test.value(QLatin1String("TestEndTime")).toString(),
                                      Qt::ISODateWithMs));
    }
    // A measurement with its unit and both ends of its range, as the reader reported it.
    const QJsonObject time = testNamed(tested, QStringLiteral("time"));
    const QJsonObject seconds =
        time.value(QLatin1String("Measurements")).toArray().at(0).toObject();
    QCOMPARE(seconds.value(QLatin1String("MeasurementName")).toString(),
             QStringLiteral("time_setting_s"));
    const QJsonObject value = seconds.value(QLatin1String("MeasuredValue")).toObject();
    QCOMPARE(value.value(QLatin1String("Value")).toDouble(),
             record.step(QStringLiteral("time"))->measurements.at(0).value.toDouble());
    QCOMPARE(value.value(QLatin1String("ValueUnits")).toString(), QStringLiteral("s"));
    QCOMPARE(value.value(QLatin1String("MinimumAcceptableValue")).toDouble(), 0.0);
    QCOMPARE(value.value(QLatin1String("MaximumAcceptableValue")).toDouble(), 428.0);

    // True or false as a boolean measurement.
    const QJsonObject cts = testNamed(tested, QStringLiteral("lines"))
                                .value(QLatin1String("Measurements"))
                                .toArray()
                                .at(0)
                                .toObject();
    QCOMPARE(cts.value(QLatin1String("$type")).toString(),
             QStringLiteral("CFX.Structures.BooleanMeasurement, CFX"));
    QCOMPARE(cts.value(QLatin1String("MeasurementName")).toString(), QStringLiteral("cts_active"));
    QVERIFY(cts.value(QLatin1String("Value")).isBool());

    const QJsonObject completed = bodyOf(messages.at(2));
    QCOMPARE(completed.value(QLatin1String("Result")).toString(), QStringLiteral("Completed"));
    QCOMPARE(completed.value(QLatin1String("PrimaryIdentifier")).toString(),
             QStringLiteral("001234"));
    QCOMPARE(publishing.publisher.waitingCount(), 0);
    QVERIFY(publishing.takeWarnings().isEmpty());
}

void TestPublish::defectiveReader_data()
{
    QTest::addColumn<QString>("defect");
    QTest::addColumn<QString>("step");        // the test that does not pass
    QTest::addColumn<QString>("result");      // its result
    QTest::addColumn<QString>("measurement"); // the measurement outside its limit, if any

    QTest::newRow("echo-bit-3") << "echo-bit-3"
                                << "echo"
                                << "Failed"
                                << "bytes_echoed";
    QTest::newRow("clock-stuck-slot-3") << "clock-stuck-slot-3"
                                        << "clocks"
                                        << "Failed"
                                        << "clock_slots_following";
    QTest::newRow("slot-unselectable-5") << "slot-unselectable-5"
                                         << "select-slot"
                                         << "Failed"
                                         << "slots_selectable";
    QTest::newRow("tarvik-disagrees") << "tarvik-disagrees"
                                      << "tarvik"
                                      << "Failed"
                                      << "tarvik_occupancy";
    QTest::newRow("no-answer-after-4") << "no-answer-after-4"
                                       << "select-slot"
                                       << "Error"
                                       << "";
}

void TestPublish::defectiveReader()
{
    QFETCH(QString, defect);
    QFETCH(QString, step);
    QFETCH(QString, result);
    QFETCH(QString, measurement);
    const QString queue = uniqueQueue("defect");
    QueueReader reader(m_port, queue);
    Bench bench;
    bench.add(QStringLiteral("socket-a"), 2207, {*ReaderDefect::fromName(defect)});
    Publishing publishing(target(queue), m_folder.filePath(queue), bench.ports);
    const ReaderRecord record =
        bench.runner(publishing.sink)->checkReader(0, QStringLiteral("socket-a"), CheckoutStop());
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);

    const QList<QueueReader::Received> messages = reader.take(3);
    QCOMPARE(byTransaction(messages).keys(), QStringList{record.id});
    const bool failed = result == QLatin1String("Failed");
    QCOMPARE(unitOf(messages.at(1)).value(QLatin1String("OverallResult")).toString(),
             failed ? QStringLiteral("Failed") : QStringLiteral("Error"));
    QCOMPARE(bodyOf(messages.at(2)).value(QLatin1String("Result")).toString(),
             QStringLiteral("Failed"));

    const StepRecord *recorded = record.step(step);
    QVERIFY(recorded);
    QVERIFY(!recorded->message.isEmpty());
    const QJsonObject test = testNamed(messages.at(1), step);
    QCOMPARE(test.value(QLatin1String("Result")).toString(), result);
    const QJsonArray symptoms = test.value(QLatin1String("SymptomsFound")).toArray();
    if (!failed) {
        // A reader that stopped answering: the error's words, and no symptom.
        QCOMPARE(test.value(QLatin1String("Error")).toString(), recorded->message);
        QVERIFY(symptoms.isEmpty());
        return;
    }
    QVERIFY(test.value(QLatin1String("Error")).isNull());
    QCOMPARE(symptoms.size(), 1);
    const QJsonObject symptom = symptoms.at(0).toObject();
    QCOMPARE(symptom.value(QLatin1String("SymptomCode")).toString(), step);
    QCOMPARE(symptom.value(QLatin1String("Description")).toString(), recorded->message);

    // The measurement outside its limit, with the limit, as the reader's record has it.
    const Measurement *outside = failedMeasurement(*recorded);
    QVERIFY(outside);
    QCOMPARE(outside->name, measurement);
    const QJsonObject related =
        symptom.value(QLatin1String("RelatedMeasurements")).toArray().at(0).toObject();
    QCOMPARE(related.value(QLatin1String("$type")).toString(),
             QStringLiteral("CFX.Structures.NumericMeasurement, CFX"));
    QCOMPARE(related.value(QLatin1String("MeasurementName")).toString(), measurement);
    QCOMPARE(related.value(QLatin1String("Result")).toString(), QStringLiteral("Failed"));
    const QJsonObject value = related.value(QLatin1String("MeasuredValue")).toObject();
    const double expected = outside->limit.values().at(0).toDouble();
    QCOMPARE(value.value(QLatin1String("Value")).toDouble(), outside->value.toDouble());
    QVERIFY(value.value(QLatin1String("Value")).toDouble() != expected);
    QCOMPARE(value.value(QLatin1String("ExpectedValue")).toDouble(), expected);
    QCOMPARE(value.value(QLatin1String("MinimumAcceptableValue")).toDouble(), expected);
    QCOMPARE(value.value(QLatin1String("MaximumAcceptableValue")).toDouble(), expected);
    // It belongs to the symptom, not to the test's own measurements.
    for (const QJsonValue &kept : test.value(QLatin1String("Measurements")).toArray())
        QVERIFY(kept.toObject().value(QLatin1String("MeasurementName")).toString() != measurement);
    // Every other test passed or was skipped.
    for (const QJsonValue &other : unitOf(messages.at(1)).value(QLatin1String("Tests")).toArray()) {
        const QJsonObject each = other.toObject();
        if (each.value(QLatin1String("TestName")).toString() != step)
            QVERIFY(each.value(QLatin1String("Result")).toString() != QLatin1String("Failed"));
    }
}

void TestPublish::eightReadersAtOnce()
{
    const QString queue = uniqueQueue("eight");
    QueueReader reader(m_port, queue);
    Bench bench;
    for (int i = 0; i < 8; ++i)
        bench.add(QStringLiteral("ttyUSB%1").arg(i), quint16(100 + i),
                  i == 5
                      ? QList<ReaderDefect>{*ReaderDefect::fromName(QStringLiteral("echo-bit-1"))}
                      : QList<ReaderDefect>{});
    Publishing publishing(target(queue), m_folder.filePath(queue), bench.ports);
    const auto runner = bench.runner(publishing.sink);
    const CheckoutRun run = runner->run(bench.ports);
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);

    const QList<QueueReader::Received> messages = reader.take(24);
    QCOMPARE(messages.size(), 24);
    const auto transactions = byTransaction(messages);
    QCOMPARE(transactions.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const ReaderRecord &record = run.readers.at(i);
        QVERIFY2(transactions.contains(record.id), qPrintable(record.port));
        const QJsonObject unit = unitOf(transactions.value(record.id).at(1));
        QCOMPARE(unit.value(QLatin1String("UnitIdentifier")).toString(),
                 QStringLiteral("%1").arg(100 + i, 6, 10, QLatin1Char('0')));
        QCOMPARE(unit.value(QLatin1String("UnitPositionNumber")).toInt(), i + 1);
        QCOMPARE(unit.value(QLatin1String("OverallResult")).toString(),
                 i == 5 ? QStringLiteral("Failed") : QStringLiteral("Passed"));
    }
    const QStringList ids = uniqueIdsOf(messages);
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), 24);
}

void TestPublish::brokerStoppedDuringRun()
{
    const QString queue = uniqueQueue("outage");
    {
        // The queue exists before the outage, as on a line that runs.
        QueueReader declare(m_port, queue);
        QVERIFY(declare.waitUntilOpen());
    }
    Bench bench;
    for (int i = 0; i < 4; ++i)
        bench.add(QStringLiteral("socket-%1").arg(i), quint16(500 + i));
    Publishing publishing(target(queue), m_folder.filePath(queue), bench.ports);
    const auto runner = bench.runner(publishing.sink);
    QList<ReaderRecord> records;

    records.append(runner->checkReader(0, bench.ports.at(0), CheckoutStop()));
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);

    // The broker goes away while the second reader is half checked: its WorkStarted went out,
    // the rest waits.
    bool stopped = false;
    bench.onStep = [&](const QString &port, const QString &step) {
        if (port == bench.ports.at(1) && step == QLatin1String("echo") && !stopped) {
            QVERIFY(publishing.publisher.sendWaiting(std::chrono::seconds(20)) ==
                    Publisher::Sent::All);
            stopped = broker(QStringLiteral("stop"));
        }
    };
    records.append(runner->checkReader(1, bench.ports.at(1), CheckoutStop()));
    QVERIFY(stopped);
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::Failed);
    records.append(runner->checkReader(2, bench.ports.at(2), CheckoutStop()));
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::Failed);
    // The checkouts went on and the messages wait, with one warning for the whole outage.
    QCOMPARE(publishing.publisher.waitingCount(), 5);
    const QStringList warnings = publishing.takeWarnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).contains(QStringLiteral("cannot publish to %1").arg(url(queue))),
             qPrintable(warnings.at(0)));

    QVERIFY(broker(QStringLiteral("start")));
    records.append(runner->checkReader(3, bench.ports.at(3), CheckoutStop()));
    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);
    QCOMPARE(publishing.publisher.waitingCount(), 0);

    // Every message, in the order made, once by its UniqueID: a copy sent again after an
    // acknowledgement that the outage swallowed is dropped as a consumer drops it.
    QStringList expected;
    for (const ReaderRecord &record : std::as_const(records))
        for (const QJsonObject &envelope : CfxMessages::wholeCheckout(record, {}))
            expected.append(envelope.value(QLatin1String("UniqueID")).toString());
    QueueReader reader(m_port, queue);
    const QList<QueueReader::Received> messages = reader.take(12);
    QStringList firstSeen;
    for (const QString &id : uniqueIdsOf(messages))
        if (!firstSeen.contains(id))
            firstSeen.append(id);
    QCOMPARE(firstSeen, expected);
}

void TestPublish::connectionDroppedMidBurst()
{
    // A few hundred messages of about a kilobyte each, the connection dropped once a third of
    // them has gone out: many are sent and not yet accepted at that moment.
    constexpr int Burst = 600;
    const QString queue = uniqueQueue("burst");
    QueueReader reader(m_port, queue);
    QVERIFY(reader.waitUntilOpen());
    DroppingRelay relay(m_port, qint64(Burst) * 1000 / 3);
    PublishTarget throughRelay = target(queue);
    throughRelay.port = relay.port();
    Publishing publishing(throughRelay, m_folder.filePath(queue), {});
    QList<QJsonObject> burst;
    QStringList expected;
    for (int i = 0; i < Burst; ++i) {
        expected.append(QStringLiteral("burst-%1").arg(i));
        burst.append({{"UniqueID", expected.last()},
                      {"MessageName", "CFX.Test"},
                      {"MessageBody", QJsonObject{{"Padding", QString(900, u'x')}}}});
    }
    QVERIFY(publishing.publisher.publish(burst));
    QTRY_VERIFY_WITH_TIMEOUT(relay.dropped(), 20000);

    QCOMPARE(publishing.publisher.sendWaiting(std::chrono::seconds(30)), Publisher::Sent::All);
    QCOMPARE(publishing.publisher.waitingCount(), 0);
    // Each once by its UniqueID and in order: a copy whose acceptance the drop swallowed is
    // dropped as a consumer drops it.
    QStringList firstSeen;
    for (QList<QueueReader::Received> more = reader.take(Burst);
         !more.isEmpty() && firstSeen.size() < Burst;
         more = reader.take(Burst - int(firstSeen.size()))) {
        for (const QString &id : uniqueIdsOf(more))
            if (!firstSeen.contains(id))
                firstSeen.append(id);
    }
    QCOMPARE(firstSeen, expected);
}

void TestPublish::refusedUrlSendsNothing_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("words");
    QTest::newRow("password in the URL")
        << QStringList{"--publish", "amqp://guest:guest@127.0.0.1:%1/queue/%2"}
        << "a password does not belong in the URL";
    QTest::newRow("unknown scheme")
        << QStringList{"--publish", "amqp10://127.0.0.1:%1/queue/%2"} << "unknown kind";
    QTest::newRow("handle without a broker")
        << QStringList{"--cfx-handle", "Line2.Tester"} << "give --publish URL";
}

void TestPublish::refusedUrlSendsNothing()
{
    QFETCH(QStringList, options);
    QFETCH(QString, words);
    const QString queue = uniqueQueue("refused");
    QueueReader reader(m_port, queue);
    QVERIFY(reader.waitUntilOpen());
    for (QString &option : options)
        if (option.contains(QLatin1Char('%')))
            option = option.arg(m_port).arg(queue);
    const VornctlRun run =
        VornctlRun::of(QStringList{QStringLiteral("--port"), QStringLiteral("emu-vorn8"),
                                   QStringLiteral("--no-records"), QStringLiteral("checkout"),
                                   QStringLiteral("--no-prompt")} +
                           options,
                       vornctlEnvironment());
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(words), qPrintable(run.err));
    QVERIFY2(!run.err.contains(QLatin1String("guest:guest")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());

    // Nothing reached the queue: the first message there is one sent now.
    Publishing marker(target(queue), m_folder.filePath(queue), {});
    ReaderRecord record;
    record.id = ReaderRecord::newId();
    QVERIFY(marker.publisher.publish({CfxMessages::workStarted(record, {})}));
    QCOMPARE(marker.publisher.sendWaiting(std::chrono::seconds(20)), Publisher::Sent::All);
    const QList<QueueReader::Received> first = reader.take(1);
    QCOMPARE(first.size(), 1);
    QCOMPARE(transactionOf(first.at(0)), record.id);
}

void TestPublish::wrongPasswordWarnsAndSpools()
{
    const QString queue = uniqueQueue("password");
    const QStringList checkout{
        QStringLiteral("--port"),   QStringLiteral("emu-vorn8"),   QStringLiteral("--no-records"),
        QStringLiteral("checkout"), QStringLiteral("--no-prompt"), QStringLiteral("--station"),
        QStringLiteral("bench-1"),  QStringLiteral("--publish"),   url(queue)};
    const QString wrongPassword = QStringLiteral("not-guest-7f3a");
    const VornctlRun refused = VornctlRun::of(checkout, vornctlEnvironment(wrongPassword));
    QCOMPARE(refused.exitCode, 0); // the reader passed; the messages wait
    QVERIFY2(refused.err.contains(QLatin1String("refused the user guest")),
             qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QLatin1String("VORN_AMQP_PASSWORD")), qPrintable(refused.err));
    QCOMPARE(refused.err.count(QLatin1String("warning: cannot publish")), 1);
    QVERIFY(!refused.err.contains(wrongPassword));

    // The three messages are in the spool, for this address.
    PublishSpool spool(*RecordsLocation::parse(
        QStringLiteral("sqlite:") +
            m_folder.filePath(QStringLiteral("data/vorn-tool/publish-spool.sqlite")),
        nullptr));
    QVERIFY(spool.open());
    const auto waiting = spool.next(target(queue).url(), 0, 100);
    QVERIFY(waiting);
    QCOMPARE(waiting->size(), 3);
    QStringList spooled;
    for (const PublishSpool::Entry &entry : *waiting)
        spooled.append(entry.uniqueId);

    // With the right password they go out as they were (the broker named by VORN_PUBLISH this
    // time), then the next checkout's.
    QProcessEnvironment fromEnvironment = vornctlEnvironment();
    fromEnvironment.insert(QStringLiteral("VORN_PUBLISH"), url(queue));
    const VornctlRun pending = VornctlRun::of(
        {QStringLiteral("records"), QStringLiteral("publish"), QStringLiteral("--pending")},
        fromEnvironment);
    QCOMPARE(pending.exitCode, 0);
    QVERIFY2(pending.out.contains(QLatin1String("sent 3 messages")), qPrintable(pending.out));
    const VornctlRun accepted = VornctlRun::of(checkout, vornctlEnvironment());
    QCOMPARE(accepted.exitCode, 0);
    QVERIFY2(accepted.err.isEmpty(), qPrintable(accepted.err));

    QueueReader reader(m_port, queue);
    const QList<QueueReader::Received> messages = reader.take(6);
    QCOMPARE(messages.size(), 6);
    QCOMPARE(uniqueIdsOf(messages.mid(0, 3)), spooled);
    QCOMPARE(byTransaction(messages).size(), 2);
    QCOMPARE(messages.at(0).envelope.value(QLatin1String("Source")).toString(),
             QStringLiteral("Vorn.Station.bench-1"));
    QCOMPARE(unitOf(messages.at(4)).value(QLatin1String("UnitPositionNumber")).toInt(), 1);
    QCOMPARE(spool.next(target(queue).url(), 0, 100)->size(), 0);
}

void TestPublish::storedRecordsPublished()
{
    const QString queue = uniqueQueue("backfill");
    const QString records =
        QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("records.sqlite"));
    const VornctlRun checked = VornctlRun::of(
        {QStringLiteral("--port"), QStringLiteral("emu-vorn8"), QStringLiteral("--port"),
         QStringLiteral("emu-vorn4"), QStringLiteral("--records"), records,
         QStringLiteral("checkout"), QStringLiteral("--no-prompt"), QStringLiteral("--station"),
         QStringLiteral("line-9")},
        vornctlEnvironment());
    QVERIFY2(checked.exitCode == 0 || checked.exitCode == 1, qPrintable(checked.err));

    RecordsStore store(*RecordsLocation::parse(records, nullptr));
    QVERIFY(store.open());
    RecordsQuery query;
    query.serialNumber = 4321;
    const auto summaries = store.list(query);
    QCOMPARE(summaries->size(), 1);

    const QStringList publish{QStringLiteral("--records"), records,
                              QStringLiteral("records"),   QStringLiteral("publish"),
                              QStringLiteral("--serial"),  QStringLiteral("4321"),
                              QStringLiteral("--publish"), url(queue)};
    const VornctlRun first = VornctlRun::of(publish, vornctlEnvironment());
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.out.contains(QLatin1String("1 checkout chosen: 3 messages")),
             qPrintable(first.out));
    // Published again: the same messages, which a consumer recognises by their UniqueIDs.
    const VornctlRun again = VornctlRun::of(publish, vornctlEnvironment());
    QCOMPARE(again.exitCode, 0);

    QueueReader reader(m_port, queue);
    const QList<QueueReader::Received> messages = reader.take(6);
    QCOMPARE(messages.size(), 6);
    QCOMPARE(uniqueIdsOf(messages.mid(3)), uniqueIdsOf(messages.mid(0, 3)));
    QCOMPARE(transactionOf(messages.at(0)), summaries->at(0).id);
    QCOMPARE(messages.at(0).envelope.value(QLatin1String("Source")).toString(),
             QStringLiteral("Vorn.Station.line-9"));
    QCOMPARE(unitOf(messages.at(1)).value(QLatin1String("UnitIdentifier")).toString(),
             QStringLiteral("004321"));

    // Without a broker named it is a usage error, and an unreachable one leaves the messages
    // waiting with exit code 4.
    QCOMPARE(
        VornctlRun::of({QStringLiteral("records"), QStringLiteral("publish")}, vornctlEnvironment())
            .exitCode,
        2);
    const VornctlRun away = VornctlRun::of(
        {QStringLiteral("--records"), records, QStringLiteral("records"), QStringLiteral("publish"),
         QStringLiteral("--serial"), QStringLiteral("4321"), QStringLiteral("--publish"),
         QStringLiteral("amqp://guest@127.0.0.1:1/queue/%1").arg(queue)},
        vornctlEnvironment());
    QCOMPARE(away.exitCode, 4);
    QVERIFY2(away.err.contains(QLatin1String("3 messages still wait")), qPrintable(away.err));
}

void TestPublish::repairAnswersTheSymptomsOfItsCheckout()
{
    // SN 001005 failed its clocks; its checkout is published, then its repair.
    const QString queue = uniqueQueue("repair");
    const QString records =
        QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("repairs.sqlite"));
    {
        RecordsStore store(*RecordsLocation::parse(records, nullptr));
        QVERIFY(store.open());
        QCOMPARE(store.store(sampleRecord(5)), RecordsStore::Stored::Added);
    }
    const QStringList publish{"--records", records, "records", "--publish", url(queue)};
    QCOMPARE(
        VornctlRun::of(publish + QStringList{"publish", "--serial", "1005"}, vornctlEnvironment())
            .exitCode,
        0);
    const VornctlRun repaired =
        VornctlRun::of(publish + QStringList{"repair", "1005", "--symptom", "clock 3 stuck",
                                             "--cause", "cracked crystal", "--action", "replaced",
                                             "--part", "X2", "--part", "X3", "--technician", "tom"},
                       vornctlEnvironment());
    QVERIFY2(repaired.exitCode == 0, qPrintable(repaired.err));

    QueueReader reader(m_port, queue);
    const QList<QueueReader::Received> messages = reader.take(4);
    QCOMPARE(messages.size(), 4);
    QCOMPARE(nameOf(messages.at(3)), CfxMessages::UnitsRepairedName);
    QStringList symptoms;
    for (const QJsonValue &test : unitOf(messages.at(1)).value(QLatin1String("Tests")).toArray())
        for (const QJsonValue &symptom : test[QLatin1String("SymptomsFound")].toArray())
            symptoms.append(symptom[QLatin1String("UniqueIdentifier")].toString());
    QCOMPARE(symptoms.size(), 1);
    const QJsonObject body = bodyOf(messages.at(3));
    QCOMPARE(body[QLatin1String("RepairOperator")][QLatin1String("OperatorIdentifier")], "tom");
    const QJsonObject unit = body[QLatin1String("RepairedUnits")][0].toObject();
    QCOMPARE(unit[QLatin1String("UnitIdentifier")], "001005");
    QStringList parts;
    for (const QJsonValue &repair : unit[QLatin1String("Repairs")].toArray()) {
        parts.append(
            repair[QLatin1String("ComponentOfInterest")][QLatin1String("PartNumber")].toString());
        QCOMPARE(repair[QLatin1String("RepairName")], "replaced");
        QCOMPARE(repair[QLatin1String("Comments")], "clock 3 stuck; cause: cracked crystal");
        QCOMPARE(repair[QLatin1String("RelatedSymptomIdentifiers")].toVariant().toStringList(),
                 symptoms);
    }
    QCOMPARE(parts, (QStringList{"X2", "X3"}));
}

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"

// Messages spooled for a mistyped broker URL are named by the next 'publish --pending' and by
// the next checkout, go to the right broker with --from, and --drop discards them.
void TestPublish::strandedSpoolReportedAndSent()
{
    const QString queue = uniqueQueue("stranded");
    const QString mistyped = QStringLiteral("amqp://guest@127.0.0.1:9/queue/") + queue;
    const QString stranded = PublishTarget::parse(mistyped, nullptr)->url();
    const auto checkoutTo = [this](const QString &broker) {
        return VornctlRun::of(
            {"--port", "emu-vorn8", "--no-records", "checkout", "--no-prompt", "--publish", broker},
            vornctlEnvironment());
    };
    const VornctlRun first = checkoutTo(mistyped);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err.right(4000)));
    const QString waiting = QStringLiteral("3 messages wait in the spool for %1").arg(stranded);
    QVERIFY2(checkoutTo(url(queue)).err.contains(waiting), "the checkout does not warn");

    const auto publish = [this, &queue](const QStringList &options) {
        return VornctlRun::of(QStringList{"records", "publish", "--publish", url(queue)} + options,
                              vornctlEnvironment());
    };
    const VornctlRun pending = publish({"--pending"});
    QVERIFY2(pending.out.contains(waiting), qPrintable(pending.out));
    const VornctlRun moved = publish({"--pending", "--from", stranded});
    QCOMPARE(moved.exitCode, 0);
    QVERIFY2(moved.out.contains(QLatin1String("sent 3 messages")), qPrintable(moved.out));
    QCOMPARE(QueueReader(m_port, queue).take(6).size(), 6);

    QCOMPARE(checkoutTo(mistyped).exitCode, 0);
    const VornctlRun dropped = publish({"--drop", stranded});
    QVERIFY2(dropped.out.contains(QStringLiteral("dropped 3 messages")), qPrintable(dropped.out));
    QVERIFY(!publish({"--pending"}).out.contains(stranded));
}
