// The output form a module binds to __replace_hex and __replace_invalid.
// The family's sources are compiled once per output form; the module's
// build names the form (TOV_BOUND_FORM, one of the forms of
// output_forms.h), and every failure text of the module goes through it.
#ifndef ICV_COMMON_BINDING_H
#define ICV_COMMON_BINDING_H

#include "output_forms.h"

#ifndef TOV_BOUND_FORM
#error "the module's build names its output form in TOV_BOUND_FORM"
#endif

namespace tov {
using Bound = TOV_BOUND_FORM;
} // namespace tov

#endif // ICV_COMMON_BINDING_H
