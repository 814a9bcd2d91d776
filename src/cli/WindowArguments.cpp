// What the window's toolkit takes from the command line, told apart from a command: a run whose
// arguments are all Qt's opens the window; anything else is the command line's.
#include "cli/Arguments.h"

#include <algorithm>
#include <iterator>

namespace qs::cli {

namespace {

// The options Qt's application objects and the X11 platform take for themselves, and whether
// each takes the next argument as its value.
struct QtOption
{
    QLatin1StringView name;
    bool takesValue;
};

constexpr QtOption kQtOptions[] = {
    {QLatin1StringView("platform"), true},        {QLatin1StringView("platformpluginpath"), true},
    {QLatin1StringView("platformtheme"), true},   {QLatin1StringView("plugin"), true},
    {QLatin1StringView("qwindowgeometry"), true}, {QLatin1StringView("geometry"), true},
    {QLatin1StringView("qwindowtitle"), true},    {QLatin1StringView("title"), true},
    {QLatin1StringView("qwindowicon"), true},     {QLatin1StringView("icon"), true},
    {QLatin1StringView("display"), true},         {QLatin1StringView("name"), true},
    {QLatin1StringView("session"), true},         {QLatin1StringView("style"), true},
    {QLatin1StringView("stylesheet"), true},      {QLatin1StringView("reverse"), false},
    {QLatin1StringView("widgetcount"), false},    {QLatin1StringView("nograb"), false},
    {QLatin1StringView("dograb"), false},         {QLatin1StringView("testability"), false},
};

// Options Qt also takes as "-name=value".
constexpr QLatin1StringView kQtValueInline[] = {QLatin1StringView("style"),
                                                QLatin1StringView("stylesheet"),
                                                QLatin1StringView("qmljsdebugger")};

} // namespace

bool isCommandLine(const QStringList &args)
{
    if (args.isEmpty())
        return false;
    const QString &first = args.first();
    return !first.startsWith(u'-') ||
           (first == QLatin1String("--help") || first == QLatin1String("-h")) ||
           first == QLatin1String("--version") || !strayWindowArgument(args).isEmpty();
}

QString strayWindowArgument(const QStringList &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (!arg.startsWith(u'-') || arg.size() < 2)
            return arg;
        const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        if (equals > 0) {
            const QString key = name.left(equals);
            if (std::none_of(std::begin(kQtValueInline), std::end(kQtValueInline),
                             [&](QLatin1StringView known) { return key == known; }))
                return arg;
            continue;
        }
        const auto option = std::find_if(std::begin(kQtOptions), std::end(kQtOptions),
                                         [&](const QtOption &known) { return name == known.name; });
        if (option == std::end(kQtOptions))
            return arg;
        if (option->takesValue)
            ++i;
    }
    return {};
}

} // namespace qs::cli
