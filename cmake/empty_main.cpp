// The entry point of the link checks of velmor's layers (velmor_<layer>_links): they only link.
int main() { return 0; }
