// The start values again for a unit's state that cannot be assigned: a state
// that holds a text-file record, whose buffer pointer points into the record
// itself. It is built anew in place, with every default member initialiser,
// which is what `state = {}` does for the others.
#pragma once

#include <memory>

namespace rt {

template <typename State>
void renew(State& state) {
    std::destroy_at(&state);
    std::construct_at(&state);
}

}  // namespace rt
