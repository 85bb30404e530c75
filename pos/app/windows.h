#pragma once
// Which window opens for which action of the sale screen: the general menu, the documents
// screen, the payment screen
// with its collection list and total discount, the item discount, and the status window of the
// NFC-e issuer's steps.

namespace corvane::pos {

class TFormPrincipal;

void wireWindows(TFormPrincipal &form);

} // namespace corvane::pos
