#pragma once
// Token replay, refresh and customer lookup: each obtains a value over the auth API and stores it.
// They block on the network and never hold the store's lock while they do.
#include <QString>

namespace velbrin {

// GETs the page's enigma URL again; a usable token pair in the answer becomes the session's.
// Throws JsonWrongType when the answer is JSON but not an object.
void ReplayEnigmaRequest(const QString& url);

// Up to four PUTs to the extend endpoint with the refresh token; the first usable answer's pair becomes
// the session's. Throws JsonWrongType (ending the attempts) when an answer is JSON but not an object.
void ExtendSessionToken(const QString& refreshToken);

// Asks the membership record (login mode 0) or the managed-customer record and stores the customer
// number. Throws JsonWrongType, leaving CustomerId as it was, when the answer is JSON but not an object.
void LookupCustomerId();

// Body of the ten-minute refresh timer's tick.
void TimerGetTokenTimer();

// Body of "토큰정보보기": the session's mode and tokens, masked, to the fourth log.
void Button10Click();

}  // namespace velbrin
