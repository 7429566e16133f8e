int main() { return 0; }  // Placeholder until the stand-in game lands.
