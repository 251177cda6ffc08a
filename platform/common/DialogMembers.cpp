// The members of the dialog class that do the same on both sides: the
// initialisation that binds the controls, the binding itself, and the
// default answers of the overridable handlers. Each side provides the rest.
#include "platform/Window.h"

namespace platform {

bool Dialog::OnInitDialog()
{
    DoDataExchange();
    return true;
}

void Dialog::DoDataExchange() {}

IconHandle Dialog::OnQueryDragIcon()
{
    return nullptr;
}

void BindControl(Dialog& dialog, int id, StaticControl& control)
{
    control.m_pDialog = &dialog;
    control.m_nId = id;
}

} // namespace platform
