#pragma once
// The pages a person (or the program's login automation) signs in and out with, and the ad-management
// page whose script opens the session's API traffic as the real pages do.
#include <optional>

#include "sandbox/AdCentre.h"
#include "sandbox/Http.h"

namespace velbrin::sandbox {

// The answer for a login page path, or nullopt.
//   /                 ad-centre home: the advertiser-account form (uid / upw, button title "로그인")
//   /nidlogin.login   member login form (id / pw / button "log.login"); POST signs a Naver id in
//   /naver            the member login's return address: on to /front
//   /front            ad management: enigma (cookie), membership (Authorization: Bearer), extend (XHR)
//   /logout           the logout controls; POST /logout ends the browser session
std::optional<Response> LoginPage(const RecordedRequest& req, AdCentre& centre);

}  // namespace velbrin::sandbox
