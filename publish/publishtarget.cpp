#include "publish/publishtarget.h"

#include <QFile>
#include <QUrl>

namespace {

const QString AmqpScheme = QStringLiteral("amqp");
const QString AmqpsScheme = QStringLiteral("amqps");

// The URL as the message shows it: a password given in it by mistake is not repeated on the
// screen or in a log.
QString shown(const QString &url)
{
    const QString authority = url.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = authority.left(at).indexOf(QLatin1Char(':'));
    if (at < 0 || colon < 0)
        return url;
    const qsizetype start = url.indexOf(authority) + colon + 1;
    return url.left(start) + QStringLiteral("***") + url.mid(start + (at - colon - 1));
}

bool failWith(QString *error, const QString &url, const QString &problem)
{
    *error = QStringLiteral("the publish URL '%1' is not usable: %2").arg(shown(url), problem);
    return false;
}

// "amqp://user:secret@host/..." and "amqp://user:@host/...": a colon in the user part, whether
// or not a password follows it.
bool hasPassword(const QString &url)
{
    const QString authority = url.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    return at >= 0 && authority.left(at).contains(QLatin1Char(':'));
}

} // namespace

std::optional<PublishTarget> PublishTarget::parse(const QString &text, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString address = url.path();
    bool ok = true;
    if (!url.isValid() || (scheme != AmqpScheme && scheme != AmqpsScheme))
        ok = failWith(error, text,
                      QStringLiteral("it is of an unknown kind: give "
                                     "amqp://[USER@]HOST[:PORT]/ADDRESS or amqps://..."));
    else if (hasPassword(text))
        ok = failWith(error, text,
                      QStringLiteral("a password does not belong in the URL: give it in "
                                     "VORN_AMQP_PASSWORD or in a file named by "
                                     "VORN_AMQP_PASSWORD_FILE"));
    else if (url.host().isEmpty())
        ok = failWith(error, text, QStringLiteral("it names no broker"));
    else if (address.size() < 2 || address.endsWith(QLatin1Char('/')))
        ok = failWith(error, text,
                      QStringLiteral("it names no address on the broker: "
                                     "amqp://[USER@]HOST[:PORT]/queue/NAME, for instance"));
    else if (url.hasQuery() || url.hasFragment())
        ok = failWith(error, text, QStringLiteral("it has parts after the address"));
    if (!ok)
        return std::nullopt;

    PublishTarget target;
    target.tls = scheme == AmqpsScheme;
    target.user = url.userName();
    target.host = url.host();
    target.port = url.port(target.tls ? AmqpsPort : AmqpPort);
    target.address = address;
    return target;
}

std::optional<PublishTarget> PublishTarget::choose(const QString &urlOption, QString *error)
{
    const QString url =
        urlOption.isEmpty() ? qEnvironmentVariable("VORN_PUBLISH").trimmed() : urlOption;
    if (url.isEmpty())
        return std::nullopt;
    return fromUrl(url, qEnvironmentVariable("VORN_AMQP_PASSWORD"),
                   qEnvironmentVariable("VORN_AMQP_PASSWORD_FILE"), error);
}

std::optional<PublishTarget> PublishTarget::fromUrl(const QString &url,
                                                    const QString &passwordEnvironment,
                                                    const QString &passwordFileEnvironment,
                                                    QString *error)
{
    std::optional<PublishTarget> target = parse(url, error);
    if (!target)
        return std::nullopt;
    target->caFile = qEnvironmentVariable("VORN_AMQP_CA");
    if (!passwordEnvironment.isEmpty()) {
        target->password = passwordEnvironment;
    } else if (!passwordFileEnvironment.isEmpty()) {
        QFile file(passwordFileEnvironment);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the broker's password from %1 "
                                    "(VORN_AMQP_PASSWORD_FILE): %2")
                         .arg(passwordFileEnvironment, file.errorString());
            return std::nullopt;
        }
        // The first line, as a secret file written by hand or by a tool ends with a newline.
        target->password =
            QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    }
    return target;
}

QString PublishTarget::url() const
{
    QUrl url;
    url.setScheme(tls ? AmqpsScheme : AmqpScheme);
    url.setUserName(user);
    url.setHost(host);
    url.setPort(port);
    url.setPath(address);
    return url.toString();
}

QString PublishTarget::connectionUrl() const
{
    QUrl url;
    url.setScheme(tls ? AmqpsScheme : AmqpScheme);
    url.setHost(host);
    url.setPort(port);
    return url.toString();
}

QString PublishTarget::description() const
{
    return QStringLiteral("the broker %1:%2").arg(host).arg(port);
}
