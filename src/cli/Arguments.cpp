#include "cli/Arguments.h"

namespace qs::cli {

namespace {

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

// The install options without a value.
bool takeFlag(const QString &arg, Arguments &result)
{
    if (arg == QLatin1String("--dry-run"))
        result.dryRun = true;
    else if (arg == QLatin1String("--force"))
        result.force = true;
    else if (arg == QLatin1String("--no-remove"))
        result.noRemove = true;
    else
        return false;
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
            return Arguments{Arguments::Command::Help, name, {}, {}};
        if (takeValue(args, i, QStringLiteral("--catalogue"), name, result.catalogue))
            continue;
        if (install && takeValue(args, i, QStringLiteral("--instance"), name, result.instance))
            continue;
        if (install && takeFlag(arg, result))
            continue;
        if (arg.startsWith(u'-'))
            throw UsageError{QStringLiteral("unknown option '%1'").arg(arg), name};
        throw UsageError{QStringLiteral("unexpected argument '%1'").arg(arg), name};
    }
    if (install && result.instance.isEmpty())
        throw UsageError{QStringLiteral("missing --instance DIR"), name};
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
    if (first == QLatin1String("--version")) {
        if (args.size() > 1)
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(args[1]), {}};
        return Arguments{Arguments::Command::Version, {}, {}, {}};
    }
    if (isHelpOption(first) || first == QLatin1String("help")) {
        const QString topic = args.value(1);
        if (args.size() > 2 || !(topic.isEmpty() || topic == QLatin1String("list") ||
                                 topic == QLatin1String("install")))
            throw UsageError{QStringLiteral("no help for '%1'").arg(args.mid(1).join(u' ')), {}};
        return Arguments{Arguments::Command::Help, topic, {}, {}};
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
