// The stepping rule of the picture settings (the game's own left and right).
