// The Controls tab's live picture of the controller's sticks and the dead zone.
