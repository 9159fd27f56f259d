/*
 * Parents the popover to its owner and unparents it once, on the owner's disposal or the tie's
 * end, whichever comes first; a null owner_ means that the weak reference is already spent.
 */
#include "app/views/popover_tie.hpp"

#include <gtkmm/popover.h>

namespace Nimbrel::Views {

PopoverTie::PopoverTie(Gtk::Widget& owner, Gtk::Popover& popover) : owner_(&owner), popover_(popover) {
  popover_.set_parent(owner);
  g_object_weak_ref(G_OBJECT(owner.gobj()), &PopoverTie::ownerDisposed, this);
}

PopoverTie::~PopoverTie() {
  if (!owner_) return;
  g_object_weak_unref(G_OBJECT(owner_->gobj()), &PopoverTie::ownerDisposed, this);
  release();
}

void PopoverTie::ownerDisposed(void* tie, GObject*) { static_cast<PopoverTie*>(tie)->release(); }

void PopoverTie::release() {
  owner_ = nullptr;
  if (popover_.get_parent()) popover_.unparent();
}

}  // namespace Nimbrel::Views
