// Body + Content-Type -> text. Property: decoding never throws and always gives valid UTF-16;
// a body in UTF-8 labelled as UTF-8 XML comes out exactly as UTF-8 reads it. The text in UTF-8
// for the parser is that text's UTF-8, byte for byte, and the body counts as valid
// UTF-8 exactly when UTF-8 reads it back unchanged.
#include "fuzz/FuzzCheck.h"
#include "platform/http/Charset.h"

#include <QStringDecoder>

namespace {

bool isUtf8WithoutMark(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") ||
        bytes.startsWith("\xFE\xFF"))
        return false;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

// The input is "<Content-Type>\n<body>"; without a line break it is all body, with no type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? QByteArray() : input.left(newline);
    const QByteArray body = newline < 0 ? input : input.mid(newline + 1);

    const QString text = qs::http::decodeBody(body, contentType);
    QS_FUZZ_CHECK(qs::fuzz::isValidUtf16(text));

    const QByteArray utf8 = qs::http::decodeBodyToUtf8(body, contentType);
    QS_FUZZ_CHECK(utf8 == text.toUtf8());
    // Valid exactly when UTF-8 reads the bytes back unchanged (a leading byte-order mark aside,
    // which QString::fromUtf8 drops).
    if (!body.startsWith("\xEF\xBB\xBF"))
        QS_FUZZ_CHECK(qs::http::isValidUtf8(body.constData(), body.size()) ==
                      (QString::fromUtf8(body).toUtf8() == body));

    if (isUtf8WithoutMark(body)) {
        const QString labelled = qs::http::decodeBody(body, "application/xml; charset=utf-8");
        QS_FUZZ_CHECK(labelled == QString::fromUtf8(body));
    }
    return 0;
}
