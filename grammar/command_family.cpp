// The members both command families share, instantiated once.
#include "grammar/command_family.h"

namespace quorl {

template class CommandFamily<LiveCommand>;
template class CommandFamily<Commands>;

}  // namespace quorl
