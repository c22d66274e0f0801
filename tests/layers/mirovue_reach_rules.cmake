# What the player's folders may reach (check_mirovue_reach.cmake reads the
# sources; each row is the test layers.mirovue_<rule>):
#   core/     the wx-free building blocks: no toolkit, and nothing of the
#             window folders above them;
#   widgets/  the toolkit helpers the windows share: below views/ and
#             devices/, so nothing of theirs nor of the frame's;
#   views/, devices/  the frame only through its service interface;
#   and nothing but frame/ reaches the application object.
set(mirovue_reach_rules
  # rule                      the files it judges (their paths in mirovue/)
  #   a line none of them may hold                                   unless the line is
  core_uses_no_toolkit        "^core/"
    "^#include [<\"](wx/|mirovue/(frame|views|devices|widgets)/)"    ""
  widgets_lie_below_windows   "^widgets/"
    "^#include \"mirovue/(frame|views|devices)/"                     ""
  windows_see_frame_services  "^(views|devices)/"
    "^#include \"mirovue/frame/"                                     "^#include \"mirovue/frame/frame_services\\.h\""
  windows_reach_no_app        "^(core|views|devices|widgets)/"
    "wxGetApp|wxTheApp|CQVPlayerApp|^#include \"mirovue/frame/app\\.h\"" "")
