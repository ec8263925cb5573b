#!/usr/bin/env python3
"""Groups VorelixPlugin's data members into owner structs and renames their uses.

Each row of GROUPS names a contiguous run of members in src/plugin/vorelix_plugin.h. The script
moves the run (with its comment blocks) into a struct of its own in a small header under
src/plugin/, puts one member of that struct where the run was (so construction and destruction
order stay as they were), and renames every use in the sources that include the plug-in's header:
`engineService_` becomes `engine_.service`, and so on.

It can be run again on a tree that changed since: a group whose members are gone (already grouped,
or moved elsewhere) is skipped, a member that no longer exists is left out, and members cut off
from their run by a declaration the table does not know stay where they are (a warning says so).
Every change is printed. Run from the repository root, or pass it with --root.

    scripts/dev/group-plugin-members.py [--root DIR] [--dry-run] [--no-format]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import textwrap

HEADER = "src/plugin/vorelix_plugin.h"
CLASS = "VorelixPlugin"


def member(old, new, includes=(), params=(), init=None):
    """A member of a group: its name today, its field name in the owner struct, the headers its
    type needs, and, for a member the owner's constructor must initialise, the constructor's
    parameters as (declaration, the plug-in's argument) and the field's initialiser."""
    return {"old": old, "new": new, "includes": list(includes), "params": list(params),
            "init": init}


# The owner structs, in the plug-in's member order. `heading`: "move" takes the comment above the
# run's first member into the owner header, "keep" leaves it above the new member (it describes
# more than the run). `blocks`: declarations of the plug-in's private section that move with the
# group, found by their first line.
GROUPS = [
    {
        "var": "engine_", "type": "PluginEngine", "file": "src/plugin/plugin_engine.h",
        "doc": "PluginEngine: the plug-in's engine-facing services, declared in the order they "
               "are built and torn down.",
        "heading": "move", "blocks": [],
        "members": [
            member("engineInterfaces_", "interfaces", ["engine/server/engine_interfaces.h"]),
            member("nativeRuntime_", "nativeRuntime", ["engine/hooks/native_runtime.h"]),
            member("engineService_", "service", ["engine/server/engine_service.h"]),
            member("playerSchema_", "playerSchema", ["engine/schema/player_schema.h"]),
            member("chainEntityOffset_", "chainEntityOffset", ["<cstdint>"]),
            member("serverSchemaScopeName_", "serverSchemaScopeName", ["<string>"]),
            member("schemaSystemFailure_", "schemaSystemFailure", ["runtime/status.h"]),
            member("entitySystem_", "entitySystem", ["engine/entities/entity_system.h"]),
            member("serverSideClients_", "serverSideClients",
                   ["engine/steam/server_side_client_service.h"]),
            member("movementHook_", "movementHook", ["engine/usercmd/movement_hook_service.h"]),
            member("operationMarker_", "operationMarker",
                   ["plugin/status/status_block_operation_marker.h"]),
            member("contentPack_", "contentPack", ["engine/kv3/kv3_memory_hook.h"],
                   params=[("const engine::Kv3ContentPack& content_pack", "content_pack")],
                   init="(content_pack)"),
            member("kv3Memory_", "kv3Memory", ["engine/kv3/kv3_memory_hook.h"]),
            member("resourceManifest_", "resourceManifest",
                   ["engine/manifest/resource_manifest_service.h"]),
            member("localizer_", "localizer", ["i18n/localizer.h"]),
        ],
    },
    {
        "var": "entities_", "type": "PluginEntityServices",
        "file": "src/plugin/plugin_entity_services.h",
        "doc": "PluginEntityServices: the plug-in's entity services and the services that stand "
               "on them, in their construction order.",
        "heading": "move", "blocks": [],
        "members": [
            member("entityTeleport_", "teleport", ["entities/entity_teleport_service.h"]),
            member("playerWeapons_", "playerWeapons", ["entities/player_weapon_service.h"]),
            member("entityLifecycle_", "lifecycle", ["entities/entity_lifecycle_service.h"]),
            member("customHud_", "customHud", ["ui/custom_hud_service.h"]),
            member("entityOutputs_", "outputs", ["entities/entity_output_service.h"]),
            member("trace_", "trace", ["engine/trace/trace_service.h"]),
            member("entityInput_", "input", ["entities/entity_input_service.h"]),
            member("collisionRules_", "collisionRules", ["entities/collision_rules_service.h"]),
        ],
    },
    {
        "var": "events_", "type": "PluginGameEvents", "file": "src/plugin/plugin_game_events.h",
        "doc": "PluginGameEvents: the plug-in's game-event service, subscription and listeners.",
        "heading": "move", "blocks": [],
        "members": [
            member("gameEvents_", "service", ["events/game_event_service.h"]),
            member("playerSpawnSubscription_", "playerSpawnSubscription", ["<cstdint>"]),
            member("spawnListener_", "spawnListener", ["events/game_event_listener.h"]),
            member("chatListener_", "chatListener", ["events/game_event_listener.h"]),
        ],
    },
    {
        "var": "ui_", "type": "PluginUi", "file": "src/plugin/plugin_ui.h",
        "doc": "PluginUi: the plug-in's user-interface services, in their construction order.",
        "heading": "move", "blocks": [],
        "members": [
            member("centerHtml_", "centerHtml", ["ui/center_html_service.h"]),
            member("hud_", "hud", ["ui/hud_service.h"]),
            member("menus_", "menus", ["ui/menu_service.h"]),
            member("menuInput_", "menuInput", ["ui/menu_input_router.h"]),
        ],
    },
    {
        "var": "scheduling_", "type": "PluginScheduling", "file": "src/plugin/plugin_scheduling.h",
        "doc": "PluginScheduling: the plug-in's dispatcher, schedulers, map record and task "
               "groups; each group is built after the scheduler it runs on.",
        "heading": "move", "blocks": [],
        "members": [
            member("dispatcher_", "dispatcher", ["runtime/main_thread_dispatcher.h"]),
            member("mainScheduler_", "mainScheduler", ["runtime/main_scheduler.h"]),
            member("tickScheduler_", "tickScheduler", ["runtime/tick_scheduler.h"]),
            member("mapLifecycle_", "mapLifecycle", ["plugin/map/map_lifecycle_record.h"]),
            member("mapTaskGroup_", "mapTaskGroup", ["runtime/scheduled_task_group.h"]),
            member("mapTickTaskGroup_", "mapTickTaskGroup",
                   ["runtime/scheduled_tick_task_group.h"]),
            member("pluginTaskGroup_", "pluginTaskGroup", ["runtime/scheduled_task_group.h"]),
        ],
    },
    {
        "var": "hooks_", "type": "PluginHooks", "file": "src/plugin/plugin_hooks.h",
        "doc": "PluginHooks: the hook registry and the plug-in's own group in it.",
        "heading": "move", "blocks": [],
        "members": [
            member("hookRegistry_", "registry", ["runtime/hook_registry.h"]),
            member("hookGroup_", "group", ["runtime/hook_group.h"]),
        ],
    },
    {
        "var": "training_", "type": "PluginTraining", "file": "src/plugin/plugin_training.h",
        "doc": "PluginTraining: the module host and the training session's services, in their "
               "construction order.",
        "heading": "move", "blocks": [],
        "members": [
            member("trainingModules_", "modules",
                   ["training/host/training_module_host.h", "training/host/training_module_set.h",
                    "runtime/main_scheduler.h", "runtime/tick_scheduler.h",
                    "runtime/hook_registry.h"],
                   params=[("runtime::MainScheduler& main_scheduler", "mainScheduler_"),
                           ("runtime::TickScheduler& tick_scheduler", "tickScheduler_"),
                           ("hooks::HookRegistry& hook_registry", "hookRegistry_"),
                           ("const training::TrainingModuleSetFactory& module_set",
                            "training_modules")],
                   init="(main_scheduler, tick_scheduler, hook_registry, module_set)"),
            member("trainingEventSender_", "eventSender",
                   ["training/session/plugin_bridge_event_sender.h", "bridge/plugin_bridge.h"],
                   params=[("bridge::PluginBridge& bridge", "bridge_")], init="{bridge}"),
            member("trainingEvents_", "events", ["training/session/training_event_publisher.h"]),
            member("trainingUsage_", "usage", ["training/session/training_usage_tracker.h"]),
            member("trainingCoordinator_", "coordinator",
                   ["training/session/training_coordinator.h"]),
            member("trainingEquipmentHud_", "equipmentHud",
                   ["training/services/training_equipment_hud.h"]),
        ],
    },
    {
        "var": "linkReport_", "type": "PluginLinkReport", "file": "src/plugin/plugin_link_report.h",
        "doc": "PluginLinkReport: what the desktop link's state report last printed and saw.",
        "heading": "keep", "blocks": ["struct BridgeReport {"],
        "members": [
            member("lastBridgeReport_", "last", ["<cstdint>", "<string>", "bridge/plugin_bridge.h"]),
            member("lastSeenConnections_", "lastSeenConnections", ["<cstdint>"]),
        ],
    },
]

# Declarations of the plug-in that only grouped members used: dropped once nothing names them.
DROP_IF_UNUSED = ["kNoContentPackPiece"]

INDENT = "    "


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text, dry_run):
    if not dry_run:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def rename_all(text, mapping):
    """Replaces each old name (a whole word) by its new text, all in one pass."""
    if not mapping:
        return text, {}
    pattern = re.compile(r"\b(" + "|".join(sorted(map(re.escape, mapping), key=len,
                                                      reverse=True)) + r")\b")
    counts = {}

    def swap(match):
        counts[match.group(1)] = counts.get(match.group(1), 0) + 1
        return mapping[match.group(1)]

    return pattern.sub(swap, text), counts


def depth_change(line):
    code = re.sub(r'"(\\.|[^"\\])*"', '""', line.split("//", 1)[0])
    return sum(code.count(c) for c in "({[") - sum(code.count(c) for c in ")}]")


def class_body(lines):
    """The line range [first, last) of VorelixPlugin's body: after its opening line, up to the
    line "};" that closes it."""
    start = next(i for i, l in enumerate(lines) if re.match(r"class %s\b" % CLASS, l))
    end = next(i for i in range(start, len(lines)) if lines[i].rstrip() == "};")
    return start, end


def parse_items(lines, first, last):
    """The class body's member declarations: each as a dict with its comment lines' start,
    its statement's start and end (exclusive), its name and its text. Only statements at the
    body's own indent that end in a member name (with an optional initialiser) count."""
    items = []
    i = first
    comment_start = None
    while i < last:
        line = lines[i]
        stripped = line.strip()
        if stripped.startswith("//"):
            if comment_start is None:
                comment_start = i
            i += 1
            continue
        if not stripped or not line.startswith(INDENT) or line.startswith(INDENT + " "):
            comment_start = None
            i += 1
            continue
        # A statement: up to the line that ends it at depth 0.
        j, depth = i, 0
        while True:
            depth += depth_change(lines[j])
            if depth <= 0 and lines[j].split("//", 1)[0].rstrip().endswith((";", "}")):
                break
            j += 1
        text = "\n".join(lines[i:j + 1])
        m = re.search(r"\b([a-zA-Z]\w*_)\s*([{=(][\s\S]*)?;\s*$", text)
        is_member = (m is not None and "(" not in text[:m.start()]
                     and not re.match(r"\s*(static|using|friend|struct|class|enum|virtual|"
                                      r"public|private|protected)\b", text)
                     and not (m.group(2) or "").startswith("("))
        if is_member:
            items.append({"comment": comment_start if comment_start is not None else i,
                          "start": i, "end": j + 1, "name": m.group(1),
                          "type": text[:m.start()].strip(), "init": (m.group(2) or "").strip()})
        else:
            items.append({"comment": comment_start if comment_start is not None else i,
                          "start": i, "end": j + 1, "name": None, "type": "", "init": ""})
        comment_start = None
        i = j + 1
    return items


def find_block(lines, first_line):
    """A nested declaration starting with `first_line` (stripped), with its comment lines:
    (start, end) or None."""
    for i, line in enumerate(lines):
        if line.strip() == first_line:
            start = i
            while start > 0 and lines[start - 1].strip().startswith("//"):
                start -= 1
            j, depth = i, 0
            while True:
                depth += depth_change(lines[j])
                if depth <= 0 and j > i or lines[j].strip() == "};":
                    break
                j += 1
            end = j + 1
            if end < len(lines) and not lines[end].strip():
                end += 1  # the blank line after it
            return start, end
    return None


def include_key(inc):
    return inc if inc.startswith("<") else '"%s"' % inc


def owner_header(group, heading, blocks, body, ctor):
    out = ["#pragma once"]
    for line in textwrap.wrap(group["doc"], 97):
        out.append("// " + line)
    if heading:
        out.append("//")
        out.extend("// " + l.strip()[2:].strip() if l.strip() != "//" else "//"
                   for l in heading)
    out.append("")
    system = sorted({i for i in group["includes"] if i.startswith("<")})
    local = sorted({i for i in group["includes"] if not i.startswith("<")})
    out.extend("#include %s" % i for i in system)
    if system and local:
        out.append("")
    out.extend('#include "%s"' % i for i in local)
    out.append("")
    out.append("namespace vorelix::plugin {")
    out.append("")
    for block in blocks:
        out.extend(l[len(INDENT):] if l.startswith(INDENT) else l for l in block)
        if out[-1].strip():
            out.append("")
    out.append("struct %s {" % group["type"])
    if ctor:
        out.extend(ctor)
        out.append("")
    out.extend(body)
    out.append("};")
    out.append("")
    out.append("}  // namespace vorelix::plugin")
    out.append("")
    return "\n".join(out)


def rewrite_constructor(text, removed_inits, group_inits, member_order):
    """Drops the plug-in constructor's initialisers of grouped members and adds the owners'
    initialisers, all in member order."""
    m = re.search(r"(\n(\s*)%s\([^;{]*?\)\s*\n?\s*:)([\s\S]*?)(\s*\{\})" % CLASS, text)
    if not m:
        if group_inits:
            sys.exit("error: the constructor's initialiser list was not found")
        return text
    entries, depth, cur = [], 0, ""
    for c in m.group(3):
        if c == "," and depth == 0:
            entries.append(cur.strip())
            cur = ""
            continue
        depth += c in "({[" and 1 or 0
        depth -= c in ")}]" and 1 or 0
        cur += c
    if cur.strip():
        entries.append(cur.strip())
    kept = []
    for e in entries:
        name = re.match(r"[\w:]+", e).group(0)
        if name in removed_inits:
            if removed_inits[name] is None:
                sys.exit("error: the constructor initialises %s, which the table gives no "
                         "parameters for" % name)
            continue
        kept.append(e)
    if len(kept) == len(entries) and not group_inits:
        return text
    kept.extend(group_inits)
    order = {n: i for i, n in enumerate(member_order)}
    kept.sort(key=lambda e: order.get(re.match(r"[\w:]+", e).group(0), -1))
    indent = m.group(2) + INDENT * 2
    init = " " + (",\n" + indent).join(kept)
    return text[:m.start(3)] + init + text[m.end(3):]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=".")
    parser.add_argument("--dry-run", action="store_true", help="print, write nothing")
    parser.add_argument("--no-format", action="store_true", help="do not run clang-format")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    header_path = os.path.join(root, HEADER)
    text = read(header_path)

    renames = {}        # old member name -> "var.field", for the plug-in's sources
    removed_inits = {}  # old member name -> True (the table gives its parameters) or None
    group_inits = []    # the owners' initialisers in the plug-in's constructor
    moved_includes = {}  # include -> the type names that needed it
    written = []
    owners = {}  # owner header -> its text as this run wrote it
    changed = False

    for group in GROUPS:
        lines = text.split("\n")
        first, last = class_body(lines)
        items = parse_items(lines, first + 1, last)
        table = {m["old"]: m for m in group["members"]}
        present = [k for k, it in enumerate(items) if it["name"] in table]
        if not present:
            print("%s: no member left to group, skipped" % group["type"])
            continue
        if any(it["name"] == group["var"] for it in items):
            print("warning: %s: %s still declared beside %s, left in place" %
                  (group["type"], ", ".join(items[k]["name"] for k in present), group["var"]))
            continue
        run = [present[0]]
        for k in present[1:]:
            if k == run[-1] + 1:
                run.append(k)
            else:
                break
        for k in present[len(run):]:
            print("warning: %s: %s is not contiguous with the run, left in place" %
                  (group["type"], items[k]["name"]))
        gone = [m["old"] for m in group["members"]
                if m["old"] not in {items[k]["name"] for k in present}]
        for name in gone:
            print("%s: %s no longer declared, left out" % (group["type"], name))
        names = [items[k]["name"] for k in run]
        order = [m["old"] for m in group["members"] if m["old"] in names]
        if order != names:
            sys.exit("error: %s: members out of the table's order: %s" % (group["type"], names))
        local = {n: table[n]["new"] for n in names}

        # The owner's fields, with their comments; the run's heading apart.
        head = items[run[0]]
        heading = lines[head["comment"]:head["start"]]
        body, params, inits, includes = [], [], [], []
        for k in run:
            it = items[k]
            spec = table[it["name"]]
            comments = lines[it["comment"]:it["start"]] if k != run[0] else []
            body.extend(comments)
            includes.extend(spec["includes"])
            # The first include is the type's own; the others serve the owner header alone.
            inc = spec["includes"][0] if spec["includes"] else "<>"
            if not inc.startswith("<"):
                moved_includes.setdefault(inc, set()).add(re.split(r"::", re.sub(
                    r"<.*", "", it["type"].replace("[[no_unique_address]]", "").strip()))[-1])
            if spec["params"]:
                params.extend(p for p, _ in spec["params"])
                inits.append(spec["new"] + spec["init"])
                decl = "%s%s %s;" % (INDENT, " ".join(it["type"].split()), spec["new"])
                body.append(decl)
                removed_inits[it["name"]] = True
            else:
                foreign = [w for w in re.findall(r"\b[a-z]\w*_\b", it["init"])
                           if w not in local]
                if foreign:
                    sys.exit("error: %s's initialiser names %s outside its group; give it "
                             "parameters in the table" % (it["name"], foreign))
                stmt = lines[it["start"]:it["end"]]
                stmt_text, _ = rename_all("\n".join(stmt), local)
                body.extend(stmt_text.split("\n"))
                removed_inits.setdefault(it["name"], None)
        body_text, _ = rename_all("\n".join(body), local)
        body = body_text.split("\n")
        ctor = []
        if params:
            plugin_args = [a for n in names for _, a in table[n]["params"]]
            group_inits.append("%s(%s)" % (group["var"], ", ".join(plugin_args)))
            explicit = "explicit " if len(params) == 1 else ""
            ctor.append("%s%s%s(%s)" % (INDENT, explicit, group["type"], ", ".join(params)))
            ctor.append("%s%s: %s {}" % (INDENT, INDENT, ", ".join(inits)))

        # Declarations that move with the group.
        blocks = []
        for first_line in group["blocks"]:
            found = find_block(lines, first_line)
            if found:
                blocks.append(lines[found[0]:found[1]])

        group["includes"] = includes
        owner = owner_header(group, heading if group["heading"] == "move" else [], blocks, body,
                             ctor)

        # The plug-in: the run replaced by the owner, then the moved declarations removed.
        keep_heading = heading if group["heading"] == "keep" else []
        replacement = keep_heading + ["%s%s %s;" % (INDENT, group["type"], group["var"])]
        lines[head["comment"]:items[run[-1]]["end"]] = replacement
        for first_line in group["blocks"]:
            found = find_block(lines, first_line)
            if found:
                del lines[found[0]:found[1]]
        text = "\n".join(lines)
        inc_line = '#include "%s"' % os.path.relpath(os.path.join(root, group["file"]),
                                                       os.path.join(root, "src"))
        if inc_line not in text:
            last_inc = max(i for i, l in enumerate(lines) if l.startswith('#include "'))
            lines.insert(last_inc + 1, inc_line)
            text = "\n".join(lines)
        print("%s (%s): %s" % (group["type"], group["file"], ", ".join(
            "%s -> %s.%s" % (n, group["var"], table[n]["new"]) for n in names)))
        owners[group["file"]] = owner
        write(os.path.join(root, group["file"]), owner, args.dry_run)
        written.append(group["file"])
        changed = True

    if not changed:
        print("nothing to group")

    # The renames: every table member that is a field of an owner the plug-in holds (grouped
    # now or by an earlier run) and no longer a member of its own.
    lines = text.split("\n")
    first, last = class_body(lines)
    member_order = [it["name"] for it in parse_items(lines, first + 1, last) if it["name"]]
    for group in GROUPS:
        path = os.path.join(root, group["file"])
        if group["var"] not in member_order:
            continue
        if group["file"] not in owners and not os.path.exists(path):
            sys.exit("error: %s holds %s but %s is missing" % (CLASS, group["var"], group["file"]))
        owner = owners.get(group["file"]) or read(path)
        for m in group["members"]:
            declared = re.search(r"^\s+[^/\n]*[\w>&*]\s+%s\s*[;{=]" % m["new"], owner, re.M)
            if declared and m["old"] not in member_order:
                renames[m["old"]] = "%s.%s" % (group["var"], m["new"])

    # The plug-in's constructor, then the renames in its header outside the owners.
    group_inits = [rename_all(e, renames)[0] for e in group_inits]
    text = rewrite_constructor(text, {n: v for n, v in removed_inits.items() if n in renames},
                               group_inits, member_order)
    text, counts = rename_all(text, renames)

    # Includes the plug-in's header no longer needs: those of moved members whose type it no
    # longer names (the owner header includes them).
    for inc, types in sorted(moved_includes.items()):
        line = '#include "%s"\n' % inc
        rest = text.replace(line, "")
        if line in text and not any(re.search(r"\b%s\b" % re.escape(t), rest) for t in types):
            text = rest
            print("%s: dropped %s (the owner header includes it)" % (HEADER, line.strip()))
    for name in DROP_IF_UNUSED:
        decl = re.search(r"\n[ \t]*static constexpr [^;]*\b%s\b[^;]*;\n(\s*\n)?" % name, text)
        if decl and not re.search(r"\b%s\b" % name, text[:decl.start()] + text[decl.end():]):
            text = text[:decl.start()] + "\n" + text[decl.end():]
            print("%s: dropped %s, which nothing names now" % (HEADER, name))
    header_changed = text != read(header_path)
    write(header_path, text, args.dry_run)
    if header_changed:
        written.append(HEADER)
    if counts:
        print("%s: %s" % (HEADER, ", ".join("%s x%d" % kv for kv in sorted(counts.items()))))

    # Every source that includes the plug-in's header.
    include_re = re.compile(r'#include "plugin/vorelix_plugin\.h"')
    for dirpath, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if rel == HEADER:
                continue
            source = read(path)
            if not include_re.search(source):
                continue
            new, counts = rename_all(source, renames)
            if new != source:
                write(path, new, args.dry_run)
                written.append(rel)
                print("%s: %s" % (rel, ", ".join("%s x%d" % kv for kv in sorted(counts.items()))))

    if written and not args.dry_run and not args.no_format:
        clang_format = shutil.which("clang-format")
        if clang_format:
            subprocess.run([clang_format, "-i"] + [os.path.join(root, p) for p in written],
                           check=True)
            print("clang-format: %d files" % len(written))
        else:
            print("warning: clang-format not found, the changed files are not formatted")


if __name__ == "__main__":
    main()
