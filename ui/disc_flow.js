// The state of a phone host's disc import, taken from its disc-import events.
