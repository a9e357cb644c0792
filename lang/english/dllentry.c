/* Resource-only DLL: no code runs; the symbol keeps the linker content. */
int vorlithaneenglish_marker;
