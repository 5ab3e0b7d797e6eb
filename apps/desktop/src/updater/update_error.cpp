/*
 * Picks the user's text for an updater failure: the missing address and the two HTTP kinds have
 * fixed texts, and the rest show the error's own description.
 */
#include "updater/update_error.hpp"

namespace velmoranth_desktop_lib::updater {

std::string update_error_message(const UpdateError& error) {
  switch (error.kind) {
    case UpdateErrorKind::NoEndpoint: return "이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)";
    case UpdateErrorKind::HttpClient:
    case UpdateErrorKind::HttpStatus: return "업데이트 서버에 연결할 수 없습니다";
    case UpdateErrorKind::ReleaseNotFound:
    case UpdateErrorKind::Other: break;
  }
  return "업데이트 확인 실패: " + error.description;
}

}  // namespace velmoranth_desktop_lib::updater
