// Controller navigation: the focus, the pages and the tabs driven by a game controller.
