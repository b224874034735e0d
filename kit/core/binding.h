// The output form a module binds to __replace_hex and __replace_invalid.
// The family's sources are compiled once per output form; the module's
// build names the form (TOV_BOUND_FORM, one of the forms of
// output_forms.h), and every failure text of the module goes through it.
#ifndef ICV_KIT_BINDING_H
#define ICV_KIT_BINDING_H

#include "core/output_forms.h"

#ifndef TOV_BOUND_FORM
#error "the module's build names its output form in TOV_BOUND_FORM"
#endif

namespace tov {
using Bound = TOV_BOUND_FORM;

// What the module writes for a character without an identical mapping when
// no policy writes anything else (its writer's put_unmapped, counted once
// written), for the exported non-identical policy, which cannot see the
// writer.  TOV_MODULE_ENTRY_POINTS defines it, in every module.
Status module_substitute(Cursor &c, icv_state_t *cd);
} // namespace tov

#endif // ICV_KIT_BINDING_H
