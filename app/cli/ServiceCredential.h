#pragma once
// A service's password through systemd's credentials: the unit's
// LoadCredential=password:/etc/velbrin5/%i.password hands the run the file $CREDENTIALS_DIRECTORY/password
// (readable by the service alone), so that no password sits in an env file, on a command line or in the
// data folder in the clear. The headless run adds its account from it, or updates the stored password,
// before it signs in.
#include <QString>

namespace velbrin {

class TForm3;

enum class CredentialOutcome {
    None,       // no credentials folder, or no password in it: the account list as it is
    Unchanged,  // the stored password is the credential's
    Added,      // the account was not in the list: added (advertiser account)
    Updated,    // the stored password was replaced
    Failed,     // the credential could not be read, was empty, or the list could not be saved
};

struct CredentialResult {
    CredentialOutcome outcome = CredentialOutcome::None;
    QString message;  // what happened, never the password
};

// The credential "password" of the folder (empty folder: none) for the account, into the form's account
// list and its file, written with the program's own writer (the password protected as every other).
CredentialResult StoreServiceCredential(TForm3& form, const QString& accountId,
                                        const QString& credentialsFolder);

}  // namespace velbrin
