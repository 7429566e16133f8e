int main() { return 0; }  // Placeholder until the maintainer tool lands.
