// The shared library is made of the whole static archive; this unit only gives the target a source.
