#include "platform/http/RequestError.h"

#include <gtest/gtest.h>

using namespace qs::http;

namespace {

TEST(RequestError, ExplainsEachCauseNamingTheAddress)
{
    struct Case
    {
        const char *name;
        Problem problem;
        QString line;
    } const cases[] = {
        {"refused, the scheme's port",
         {Cause::NothingListening, "http://localhost/mods.xml"},
         "Could not connect to localhost:80: nothing is listening there."},
        {"refused, a port of its own",
         {Cause::NothingListening, "https://127.0.0.1:8443/m.xml"},
         "Could not connect to 127.0.0.1:8443: nothing is listening there."},
        {"refused, IPv6",
         {Cause::NothingListening, "http://[::1]:8080/mods.xml"},
         "Could not connect to [::1]:8080: nothing is listening there."},
        {"unknown host",
         {Cause::UnknownHost, "https://mods.example.org/pack/mods.xml"},
         "The host name mods.example.org is not known."},
        {"no answer",
         {Cause::NoAnswer, "https://mods.example.org/mods.xml"},
         "mods.example.org:443 did not answer in time."},
        {"unreachable",
         {Cause::Unreachable, "http://10.1.2.3:81/mods.xml"},
         "10.1.2.3:81 cannot be reached from this network."},
        {"untrusted",
         {Cause::Untrusted, "https://mods.example.org/mods.xml"},
         "The certificate of mods.example.org is not trusted here. If your network signs its "
         "own, name its bundle in SSL_CERT_FILE."},
        {"not found",
         {Cause::NotFound, "http://mods.example.org/pack/mods.xml?v=1"},
         "The server at mods.example.org:80 has nothing at /pack/mods.xml."},
        {"redirect",
         {Cause::Redirect, "http://mods.example.org/mods.xml", "https://mods.example.org/mods.xml"},
         "The catalogue has moved to https://mods.example.org/mods.xml."},
        {"redirect without a location", {Cause::Redirect, "http://mods.example.org/mods.xml"}, ""},
        {"web page",
         {Cause::HtmlPage, "https://mods.example.org/mods.xml"},
         "mods.example.org:443 answered with a web page, not a catalogue: check the address."},
        {"web page, no address",
         {Cause::HtmlPage, ""},
         "The address answered with a web page, not a catalogue: check the address."},
        {"nothing to add", {Cause::Other, "http://mods.example.org/mods.xml"}, ""},
        {"no host to name", {Cause::NothingListening, "not an address"}, ""},
        {"a control character in the host",
         {Cause::UnknownHost, QStringLiteral("http://evil%1host/").arg(QChar(0x1b))},
         ""}, // QUrl refuses such a host: nothing to name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(explanation(c.problem).toStdString(), c.line.toStdString());
    }
}

TEST(RequestError, CarriesTheTextTheExplanationAndTheProblem)
{
    const RequestError error(QStringLiteral("Socket Error # 11001\r\nHost not found."),
                             {Cause::UnknownHost, QStringLiteral("http://mods.example.org/")});
    EXPECT_EQ(error.message(), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(error.explanation(), "The host name mods.example.org is not known.");
    EXPECT_EQ(error.problem().cause, Cause::UnknownHost);
    EXPECT_EQ(error.problem().url, "http://mods.example.org/");
}

TEST(RequestError, TellsAWebPageFromACatalogue)
{
    struct Case
    {
        const char *text;
        bool html;
    } const cases[] = {
        {"<!DOCTYPE html><html><body>Welcome</body></html>", true},
        {"\xEF\xBB\xBF\r\n  <!doctype HTML>\n<html lang=en>", true},
        {"<html>\n<head><title>Index of /</title></head>", true},
        {"<HTML lang=\"en\">", true},
        {"<?xml version=\"1.0\"?>\n<!-- login -->\n<html xmlns=\"http://www.w3.org/1999/xhtml\">",
         true},
        {"<?xml version=\"1.0\"?><Mods><ModList/></Mods>", false},
        {"<mods><ModList/></mods>", false},
        {"<htmlish/>", false},
        {"<!DOCTYPE htmlish>", false},
        {"Not Found", false},
        {"", false},
        {"<!-- a comment that never ends <html>", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeHtml(QString::fromUtf8(c.text)), c.html);
    }
}

} // namespace
