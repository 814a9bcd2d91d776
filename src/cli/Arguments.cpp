#include "cli/Arguments.h"

namespace qs::cli {

namespace {

// Arguments that carry nothing but their command (and a help topic).
Arguments commandOnly(Arguments::Command command, const QString &helpTopic = {})
{
    Arguments args;
    args.command = command;
    args.helpTopic = helpTopic;
    return args;
}

bool isHelpOption(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Reads the value of `name` given as "--name VALUE" or "--name=VALUE" at args[i]; advances i
// past a separate value. Returns false when args[i] is not this option.
bool takeValue(const QStringList &args, qsizetype &i, const QString &name, const QString &command,
               QString &value)
{
    const QString &arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size())
            throw UsageError{QStringLiteral("option '%1' needs a value").arg(name), command};
        value = args[++i];
    } else if (arg.startsWith(name + u'=')) {
        value = arg.mid(name.size() + 1);
    } else {
        return false;
    }
    if (value.isEmpty())
        throw UsageError{QStringLiteral("option '%1' needs a value").arg(name), command};
    return true;
}

Arguments parseCommand(const QStringList &args, Arguments::Command command)
{
    const bool install = command == Arguments::Command::Install;
    const QString name = args.first();
    Arguments result;
    result.command = command;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (isHelpOption(arg))
            return commandOnly(Arguments::Command::Help, name);
        if (takeValue(args, i, QStringLiteral("--catalogue"), name, result.catalogue))
            continue;
        if (takeValue(args, i, QStringLiteral("--catalogue-key"), name, result.catalogueKey))
            continue;
        if (install && takeValue(args, i, QStringLiteral("--instance"), name, result.instance))
            continue;
        if (arg.startsWith(u'-'))
            throw UsageError{QStringLiteral("unknown option '%1'").arg(arg), name};
        throw UsageError{QStringLiteral("unexpected argument '%1'").arg(arg), name};
    }
    if (install && result.instance.isEmpty())
        throw UsageError{QStringLiteral("missing --instance DIR"), name};
    return result;
}

// "catalogue make DIR --base-url URL [--from OLD.xml] [-o OUT.xml]" and
// "catalogue check FILE|URL [--fetch] [--catalogue-key KEY]".
Arguments parseCatalogueCommand(const QStringList &args)
{
    const QString name = QStringLiteral("catalogue");
    const QString sub = args.value(1);
    if (isHelpOption(sub))
        return commandOnly(Arguments::Command::Help, name);
    if (sub.isEmpty())
        throw UsageError{QStringLiteral("missing the catalogue command (make or check)"), name};
    const bool make = sub == QLatin1String("make");
    if (!make && sub != QLatin1String("check"))
        throw UsageError{QStringLiteral("unknown catalogue command '%1' (make or check)").arg(sub),
                         name};
    Arguments result;
    result.command = make ? Arguments::Command::CatalogueMake : Arguments::Command::CatalogueCheck;
    QString &operand = make ? result.packFolder : result.checkTarget;
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (isHelpOption(arg))
            return commandOnly(Arguments::Command::Help, name);
        if (make && (takeValue(args, i, QStringLiteral("--base-url"), name, result.baseUrl) ||
                     takeValue(args, i, QStringLiteral("--from"), name, result.from) ||
                     takeValue(args, i, QStringLiteral("-o"), name, result.output) ||
                     takeValue(args, i, QStringLiteral("--output"), name, result.output)))
            continue;
        if (!make && arg == QLatin1String("--fetch")) {
            result.fetch = true;
            continue;
        }
        if (!make &&
            takeValue(args, i, QStringLiteral("--catalogue-key"), name, result.catalogueKey))
            continue;
        if (arg.startsWith(u'-'))
            throw UsageError{QStringLiteral("unknown option '%1'").arg(arg), name};
        if (!operand.isEmpty())
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(arg), name};
        operand = arg;
    }
    if (operand.isEmpty())
        throw UsageError{make ? QStringLiteral("missing the pack folder DIR")
                              : QStringLiteral("missing the catalogue FILE or URL"),
                         name};
    if (make && result.baseUrl.isEmpty())
        throw UsageError{QStringLiteral("missing --base-url URL"), name};
    return result;
}

} // namespace

Arguments parseArguments(const QStringList &args)
{
    if (args.isEmpty())
        return {};
    const QString &first = args.first();
    if (first == QLatin1String("list"))
        return parseCommand(args, Arguments::Command::List);
    if (first == QLatin1String("install"))
        return parseCommand(args, Arguments::Command::Install);
    if (first == QLatin1String("catalogue"))
        return parseCatalogueCommand(args);
    if (first == QLatin1String("--version")) {
        if (args.size() > 1)
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(args[1]), {}};
        return commandOnly(Arguments::Command::Version);
    }
    if (isHelpOption(first) || first == QLatin1String("help")) {
        const QString topic = args.value(1);
        if (args.size() > 2 ||
            !(topic.isEmpty() || topic == QLatin1String("list") ||
              topic == QLatin1String("install") || topic == QLatin1String("catalogue")))
            throw UsageError{QStringLiteral("no help for '%1'").arg(args.mid(1).join(u' ')), {}};
        return commandOnly(Arguments::Command::Help, topic);
    }
    if (first.startsWith(u'-'))
        throw UsageError{QStringLiteral("unknown option '%1'").arg(first), {}};
    throw UsageError{QStringLiteral("unknown command '%1'").arg(first), {}};
}

bool isCommandLine(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    const QString &first = args.first();
    return !first.startsWith(u'-') || isHelpOption(first) || first == QLatin1String("--version");
}

} // namespace qs::cli
