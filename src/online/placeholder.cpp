// Placeholder until the server status lands.
