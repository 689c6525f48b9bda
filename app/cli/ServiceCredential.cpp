/*
 * Reads the first line of the credentials folder's "password" file into the form's account list.
 * An id already listed gets that password in every row holding it, and an unlisted id gets a new
 * checked advertiser row. The list is then saved and the account chooser refilled. A file that
 * cannot be read, an empty line or a failed save comes back as Failed with a message rather than
 * as an exception.
 */
#include "app/cli/ServiceCredential.h"

#include "app/model/TForm3.h"

#include <QDir>
#include <QFile>
#include <exception>

namespace velbrin {

CredentialResult StoreServiceCredential(TForm3& form, const QString& accountId,
                                        const QString& credentialsFolder) {
    // A copy limited to one row of the list (account-instance mode) never rewrites the list.
    if (credentialsFolder.isEmpty() || form.Options().AccountInstanceIndex > 0) return {};
    QFile file(QDir(credentialsFolder).filePath(QStringLiteral("password")));
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        return {CredentialOutcome::Failed,
                QStringLiteral("the password credential cannot be read: ") + file.errorString()};
    // The first line, as a file written with echo or an editor holds it.
    QByteArray line = file.readAll();
    // When there is no line break, indexOf gives -1 and left(-1) keeps the whole file; "abc\r\n"
    // becomes "abc\r", then "abc" below.
    line = line.left(line.indexOf('\n'));
    if (line.endsWith('\r')) line.chop(1);
    const QString password = QString::fromUtf8(line);
    if (password.isEmpty())
        return {CredentialOutcome::Failed, QStringLiteral("the password credential is empty")};

    AccountTable& list = form.NextGrid_IDLIST;
    CredentialOutcome outcome = CredentialOutcome::Added;
    {
        const auto held = list.hold();
        for (int row = 0; row < list.rowCount(); ++row) {
            if (list.cell(AccountTable::AccountId, row) != accountId) continue;
            // A matching row that already holds this password returns at once, so nothing is
            // saved.
            if (list.cell(AccountTable::AccountPassword, row) == password)
                return {CredentialOutcome::Unchanged, QString()};
            list.setCell(AccountTable::AccountPassword, row, password);
            outcome = CredentialOutcome::Updated;
        }
        if (outcome == CredentialOutcome::Added)
            list.addRow({QStringLiteral("TRUE"), accountId, password, QStringLiteral("0"), QString()});
    }
    try {
        form.SaveAccountListFile();
    } catch (const std::exception& e) {
        return {CredentialOutcome::Failed,
                QStringLiteral("the account list could not be saved: ") + QString::fromUtf8(e.what())};
    }
    // Only reached after a successful save, so the chooser shows the list as written.
    form.id_com();
    return {outcome,
            outcome == CredentialOutcome::Added
                ? QStringLiteral("account %1 added from the service's password credential").arg(accountId)
                : QStringLiteral("account %1: password updated from the service's password credential")
                      .arg(accountId)};
}

}  // namespace velbrin
