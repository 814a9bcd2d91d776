#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

// Signatures in the format of the `minisign` tool: Ed25519 over the file itself (the legacy
// "Ed" form) or over its BLAKE2b-512 digest (the "ED" form current versions write), plus a
// second signature binding the trusted comment to the first.
namespace qs::sign {

// A public key as `minisign -G` writes it in the second line of its .pub file.
struct PublicKey
{
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    // The key id as minisign prints it: 16 upper-case hex digits.
    QString keyIdText() const;
};

// Parses the base64 form of a public key (blanks around it ignored); nothing when the text is
// not 42 bytes of base64 starting with "Ed".
std::optional<PublicKey> parsePublicKey(const QString &base64);

struct Verification
{
    bool valid = false;
    // The trusted comment, when the signature is valid; "" otherwise.
    QString trustedComment;
    // Why the signature does not hold ("the signature was made by key 0123..."); "" when valid.
    QString problem;
};

// Checks the contents of a .minisig file against `message` and `key`: both lines of base64,
// the algorithm, the key id, the signature over the message and the one over the trusted
// comment. Never throws.
Verification verify(const PublicKey &key, const QByteArray &message,
                    const QByteArray &signatureFile);

} // namespace qs::sign
