import "./index.css";
import { appEntry } from "@/frame/appEntry";

appEntry();
