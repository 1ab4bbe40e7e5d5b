// Errors written to streams, apart from the rest of the error model so that programs that
// never write one (the static launcher) carry no stream library.

#include <ostream>

#include "container/result.h"

namespace recplay {

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.Text(); }

}  // namespace recplay
