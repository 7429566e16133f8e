// Placeholder until the disc reader lands.
