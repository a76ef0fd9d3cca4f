#pragma once

// Qt's own texts in the programs (the question boxes' buttons, the file dialogs, the
// command-line help's headings and the parser's refusals) in Brazilian Portuguese, like every
// text of Brevast's own, whatever the user's locale.
namespace brevast::i18n {

// Installs Qt's Brazilian Portuguese translation, built into the program, into the running
// application; call it once the application object exists. False when it could not be
// loaded: the program goes on with Qt's texts in English.
bool installQtPortuguese();

} // namespace brevast::i18n
