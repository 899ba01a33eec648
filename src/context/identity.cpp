/*
 * Copies the five fixed strings from identity.hpp into an owned shell::Identity, in field order.
 */
#include "context/identity.hpp"

namespace context {

shell::Identity identity() {
  return {std::string(kProductName), std::string(kVersion), std::string(kIdentifier), std::string(kExecutable),
          std::string(kDescription)};
}

}  // namespace context
