// Change and auto objects. Each program is built with exactly one variant
// under the same class names: the service links `link_service`, the editor
// `link_editor`; the library tells this header which one through its
// compile definition.
#pragma once

#if defined(DICORUM_LINK_SERVICE) && defined(DICORUM_LINK_EDITOR)
#error "A program links either link_service or link_editor, not both"
#elif defined(DICORUM_LINK_SERVICE)
#include "link/AutoObjectService.h"
#elif defined(DICORUM_LINK_EDITOR)
#include "link/AutoObjectEditor.h"
#else
#error "Link link_service or link_editor to use link/AutoObject.h"
#endif
