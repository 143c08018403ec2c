#pragma once
// The statement handlers, one a statement of the table in Parser.h. Each gets the tokens after
// its keyword (the query handler the whole line), reads its own tokens from the front, prints
// what it has to print and returns the tokens it left unread, which the dispatcher discards.

#include "base/TokenList.h"
#include "storage/DBEngine.h"

TokenList createCMD(TokenList tokens, DBEngine& engine);
TokenList insertCMD(TokenList tokens, DBEngine& engine);
TokenList deleteCMD(TokenList tokens, DBEngine& engine);
TokenList updateCMD(TokenList tokens, DBEngine& engine);
TokenList showCMD(TokenList tokens, DBEngine& engine);
TokenList exitCMD(TokenList tokens, DBEngine& engine);
TokenList openCMD(TokenList tokens, DBEngine& engine);
TokenList saveCMD(TokenList tokens, DBEngine& engine);
TokenList closeCMD(TokenList tokens, DBEngine& engine);
TokenList query(TokenList tokens, DBEngine& engine);

