#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace qs {

struct FoundInstance;
struct UpdatePlan;

// A caption made of the executable's name: its file name without its folder, cut at its
// first ".", first character kept as it is and the rest in lower case ("QUARRY.EXE" ->
// "Quarry"). "" for an empty path.
QString applicationTitle(const QString &executablePath);

// The narrowest a message box is: room for an address on one line, so that a host name in it
// never breaks.
inline constexpr int kMinimumBoxWidth = 480;

// Makes `box` at least kMinimumBoxWidth wide.
void widenBox(QMessageBox &box);

// What the outcome box of a batch was closed with.
enum class OutcomeAnswer
{
    Close,
    RetryFailed,
    OpenFolder,
};

// Everything the window asks a person through a modal dialog. The window only talks to this
// interface, so tests answer the boxes and the folder picker without a modal loop.
class IDialogs
{
public:
    virtual ~IDialogs() = default;

    // The plain message box: the text, no icon, one "OK" button, modal to owner.
    virtual void showMessage(QWidget *owner, const QString &title, const QString &text) = 0;
    // The standard error display: the error icon, the text as given, one "OK" button; the
    // explanation, when not "", as a second paragraph under it.
    virtual void showError(QWidget *owner, const QString &title, const QString &text,
                           const QString &explanation) = 0;
    // The About box: the program's icon, the text as given, one "OK" button.
    virtual void showAbout(QWidget *owner, const QString &title, const QString &text) = 0;
    // A modal choice of one existing folder, opening on startFolder; nothing on cancel.
    virtual std::optional<QString> chooseFolder(QWidget *owner, const QString &startFolder) = 0;
    // The instances the launchers keep (name, launcher and game folder each, in the order
    // given) and "Other folder...", with "OK" and "Cancel". The chosen instance's game folder,
    // "" for "Other folder...", nothing on cancel.
    virtual std::optional<QString> chooseInstance(QWidget *owner, const QString &title,
                                                  const QList<FoundInstance> &instances) = 0;
    // The outcome of a batch: a short summary, the full list in a scrollable detail area
    // (none when `details` is ""), "OK", "Retry failed" when `offerRetry` and "Open Folder"
    // when `offerOpenFolder`.
    virtual OutcomeAnswer showOutcome(QWidget *owner, const QString &title, const QString &summary,
                                      const QString &details, bool offerRetry,
                                      bool offerOpenFolder) = 0;
    // Shows `folder` in the system's file manager.
    virtual void openFolder(const QString &folder) = 0;
    // A question with "Yes" and "No"; true for "Yes".
    virtual bool confirm(QWidget *owner, const QString &title, const QString &question) = 0;
    // The catalogue address: an editable list holding `current`, offering `recent` (newest
    // first), "OK" and "Cancel". The text as it stands on "OK"; nothing on cancel.
    virtual std::optional<QString> editCatalogueAddress(QWidget *owner, const QString &title,
                                                        const QString &current,
                                                        const QStringList &recent) = 0;
    // The plan of an update before it runs (what it adds, updates, removes and keeps), with
    // "Update" and "Cancel"; true for "Update".
    virtual bool confirmUpdate(QWidget *owner, const QString &title, const UpdatePlan &plan) = 0;
    // A modal choice of one existing file (a pack or a catalogue), opening on startFolder;
    // nothing on cancel.
    virtual std::optional<QString> choosePackFile(QWidget *owner, const QString &title,
                                                  const QString &startFolder) = 0;
};

// The outcome box as QtDialogs shows it, built but not shown; the "Retry failed" button, when
// there is one, has the object name "retryFailed", the "Open Folder" one "openFolder". It fits
// on its screen whatever the length of the details: they scroll.
std::unique_ptr<QMessageBox> makeOutcomeBox(QWidget *owner, const QString &title,
                                            const QString &summary, const QString &details,
                                            bool offerRetry, bool offerOpenFolder = false);

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public IDialogs
{
public:
    void showMessage(QWidget *owner, const QString &title, const QString &text) override;
    void showError(QWidget *owner, const QString &title, const QString &text,
                   const QString &explanation) override;
    void showAbout(QWidget *owner, const QString &title, const QString &text) override;
    std::optional<QString> chooseFolder(QWidget *owner, const QString &startFolder) override;
    std::optional<QString> choosePackFile(QWidget *owner, const QString &title,
                                          const QString &startFolder) override;
    std::optional<QString> chooseInstance(QWidget *owner, const QString &title,
                                          const QList<FoundInstance> &instances) override;
    OutcomeAnswer showOutcome(QWidget *owner, const QString &title, const QString &summary,
                              const QString &details, bool offerRetry,
                              bool offerOpenFolder) override;
    void openFolder(const QString &folder) override;
    bool confirm(QWidget *owner, const QString &title, const QString &question) override;
    std::optional<QString> editCatalogueAddress(QWidget *owner, const QString &title,
                                                const QString &current,
                                                const QStringList &recent) override;
    bool confirmUpdate(QWidget *owner, const QString &title, const UpdatePlan &plan) override;
};

} // namespace qs
