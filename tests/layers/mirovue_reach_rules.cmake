# What the player's folders may reach (check_mirovue_reach.cmake reads the
# sources; each row is the test layers.mirovue_<rule>). Each folder uses
# only those listed before it:
#   core/      the wx-free building blocks: no toolkit (wx, GTK, GLib, GDK,
#              X11);
#   widgets/   the toolkit helpers the windows share;
#   services/  what the frame offers its windows (FrameServices), so that
#              they need nothing of the frame;
#   views/, devices/  the windows (between them, check_window_includes.cmake
#              allows no circle);
#   frame/     the frame and the application object, which nothing else
#              reaches.
# The groups of core/ keep the same kind of order, each using only the
# groups before it (two on one line use neither the other):
#   threads/, system/, commands/  the ground: the workers and mailboxes; the
#              files the program reads and the CPU meter; the command ids
#              and the play speeds;
#   text/      the language files and the status bar's texts, which name
#              command ids and speeds;
#   cells/     the cell model, the cells' players and their sound;
#   devices/, views/  the device roster and the about box's versions (the
#              device library's among them); the windows' rules;
#   rules/     the command-rule table, which judges by the cells' facts and
#              the view's layout;
#   player/    the player's core (PlayerCore), which holds the cell model,
#              the cells' players and sound and the device roster together,
#              with the play commands and the snapshot run beside it: the
#              top of core/, which no other group reaches.
# And the windows own no part of the player: none of them declares a cell
# model, the cells' players or sound, a device roster or a player core as a
# member of its own or makes one. The application alone holds the core.
# (No semicolon in a pattern: it would split the list.)
set(mirovue_reach_rules
  # rule                      the files it judges (their paths in mirovue/)
  #   a line none of them may hold                                   unless the line is
  core_uses_no_toolkit        "^core/"
    "^#include [<\"](wx/|gtk/|glib|gdk/|X11/|mirovue/(frame|services|views|devices|widgets)/)" ""
  core_threads_sees_only_lower_groups "^core/threads/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/threads/"
  core_system_sees_only_lower_groups "^core/system/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/system/"
  core_commands_sees_only_lower_groups "^core/commands/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/commands/"
  core_text_sees_only_lower_groups "^core/text/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text)/"
  core_cells_sees_only_lower_groups "^core/cells/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text|cells)/"
  core_devices_sees_only_lower_groups "^core/devices/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text|cells|devices)/"
  core_views_sees_only_lower_groups "^core/views/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text|cells|views)/"
  core_rules_sees_only_lower_groups "^core/rules/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text|cells|devices|views|rules)/"
  core_player_sees_only_lower_groups "^core/player/"
    "^#include \"mirovue/core/"    "^#include \"mirovue/core/(threads|system|commands|text|cells|devices|views|rules|player)/"
  core_player_lies_on_top     "^core/(threads|system|commands|text|cells|devices|views|rules)/"
    "^#include \"mirovue/core/player/"                              ""
  widgets_lie_below_windows   "^widgets/"
    "^#include \"mirovue/(services|frame|views|devices)/"            ""
  services_lie_below_windows  "^services/"
    "^#include \"mirovue/(frame|views|devices)/"                     ""
  windows_lie_below_frame     "^(views|devices)/"
    "^#include \"mirovue/frame/"                                     ""
  windows_reach_no_app        "^(core|widgets|services|views|devices)/"
    "wxGetApp|wxTheApp|CQVPlayerApp|^#include \"mirovue/frame/app\\.h\"" ""
  windows_own_no_player_parts "^(widgets|services|views|devices|frame)/"
    "(^|[^A-Za-z0-9_:])(PlayerCore|CellModel|CellPlayers|CellSound|DeviceRoster)( +m_[A-Za-z0-9_]+|>|\\()|new +(PlayerCore|CellModel|CellPlayers|CellSound|DeviceRoster)[^A-Za-z0-9_]"
    "^std::unique_ptr<PlayerCore> m_pCore.$|^m_pCore = std::make_unique<PlayerCore>\\(")
