// Entry point of the packer.
int main() { return 0; }
