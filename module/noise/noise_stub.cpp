// Placeholder until the noise generator lands.
